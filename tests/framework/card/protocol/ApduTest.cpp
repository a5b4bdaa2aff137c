/*
 * Checks the bytes a command is encoded to and the way a response is taken apart, without any
 * card. Commands are built both through the Apdu template, whose parameter selects one of four
 * shapes, and through make_apdu, which returns a ByteBuffer. Data longer than the single length
 * byte can express must be refused with tags that name the length and the range. The response
 * cases include answers too short to hold a full status word.
 */
#include "framework/card/protocol/Apdu.hpp"
#include "framework/card/protocol/ApduResponse.hpp"

#include <gtest/gtest.h>

namespace {

using framework::card::protocol::Apdu;
using framework::card::protocol::ApduResponse;
using framework::card::protocol::make_apdu;
using framework::memory::ByteBuffer;

ByteBuffer bytesOf(const std::uint8_t* data, std::size_t size)
{
    return ByteBuffer(data, size);
}

ByteBuffer filled(std::size_t count)
{
    ByteBuffer data;
    return data.append(count, 0xA5);
}

TEST(Apdu, EncodesTheFourCases)
{
    const Apdu<0> case1(0x00, 0xA4, 0x04, 0x00);
    const Apdu<1> case2(0x00, 0xB0, 0x00, 0x10, 0x00);
    const Apdu<2> case3(0x00, 0xA4, 0x02, 0x0C, {0x3F, 0x00});
    const Apdu<3> case4(0x00, 0x88, 0x00, 0x00, filled(10), 0x00);
    EXPECT_EQ(bytesOf(case1.data(), case1.size()).toHexString(), "00A40400");
    EXPECT_EQ(bytesOf(case2.data(), case2.size()).toHexString(), "00B0001000");
    EXPECT_EQ(bytesOf(case3.data(), case3.size()).toHexString(), "00A4020C023F00");
    // Four header bytes, Lc, 10 data bytes and Le make 16, so Lc sits at index 4 and Le at index
    // 15.
    ASSERT_EQ(case4.size(), 16u);
    EXPECT_EQ(case4.data()[4], 10);
    EXPECT_EQ(case4.data()[15], 0x00);
}

TEST(Apdu, DataUpToWhatLcCanTell)
{
    const auto longest = make_apdu(0x00, 0xD6, 0x00, 0x00, filled(255));
    // 4 header bytes, Lc FF and 255 data bytes; no Le was given, so none is added.
    ASSERT_EQ(longest.size(), 260u);
    EXPECT_EQ(longest[4], 0xFF);
    // With no data and no Le the command still ends in a fifth byte 00 and is not cut to the bare
    // header.
    EXPECT_EQ(make_apdu(0x80, 0xCA, 0x9F, 0x17, ByteBuffer()).toHexString(), "80CA9F1700");

    // Cut to one byte, 256 would become 00 and 300 would become 2C, giving a command whose Lc
    // contradicts its data. The lengths are therefore refused before anything is encoded.
    for (const std::size_t length : {std::size_t{256}, std::size_t{300}}) {
        try {
            make_apdu(0x00, 0xD6, 0x00, 0x00, filled(length), 0x00);
            ADD_FAILURE() << "data of " << length << " bytes was encoded";
        } catch (const framework::InvalidArgumentException& e) {
            EXPECT_STREQ(e.what(), "Invalid APDU data length.");
            ASSERT_GE(e.tags().size(), 2u);
            EXPECT_EQ(e.tags()[0], std::make_pair(std::string("framework::card::protocol::apdu_data_length_value_"),
                                                  std::to_string(length)));
            EXPECT_EQ(e.tags()[1], std::make_pair(std::string("framework::card::protocol::apdu_data_length_range_"),
                                                  std::string("[0 - 255]")));
        }
    }
}

TEST(Apdu, AWipedCommandHoldsNoSecretAnyMore)
{
    using namespace framework::card::protocol;
    Apdu<case3> verify(0x00, 0x20, 0x00, 0x01, {0x24, 0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    verify.wipe();
    // All 13 bytes are zero, the header and Lc as well as the 8 data bytes, and the size is
    // unchanged.
    EXPECT_EQ(bytesOf(verify.data(), verify.size()), ByteBuffer().append(13, 0x00));
}

TEST(ApduResponse, SplitsDataAndStatusWord)
{
    // The last two bytes are the status word and the rest is data. A lone byte 6A becomes the low
    // half, 0x006A, and an empty answer gives 0x0000; neither throws.
    const struct {
        const char* response;
        std::uint16_t status;
        const char* data;
    } cases[] = {
        {"01029000", 0x9000, "0102"},
        {"6A82", 0x6A82, ""},
        {"6A", 0x006A, ""},
        {"", 0x0000, ""},
    };
    for (const auto& c : cases) {
        const ApduResponse response(ByteBuffer::fromHexString(c.response));
        EXPECT_EQ(response.getStatusWord(), c.status) << c.response;
        EXPECT_EQ(response.getData().toByteBuffer().toHexString(), c.data) << c.response;
    }
}

}  // namespace
