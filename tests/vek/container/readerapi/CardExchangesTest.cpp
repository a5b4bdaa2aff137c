/*
 * Checks how prepare_command and prepare_apdu sort raw bytes or separate fields into one of four
 * command cases, with no reader or card involved. Both tests run their tables through prepared(),
 * which folds the outcome into one string, so accepted commands and refusals are compared in the
 * same way.
 */
#include "vek/container/readerapi/CardExchanges.hpp"

#include "support/ExceptionMessage.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using framework::memory::ByteBuffer;
using namespace orv::vek::container::readerapi;

// "case N: bytes" of a prepared command, or the refusal's message.
std::string prepared(const std::function<PreparedCommand()>& prepare)
{
    try {
        const PreparedCommand command = prepare();
        const ByteBuffer bytes =
            std::visit([](const auto& apdu) { return ByteBuffer(apdu.data(), apdu.size()); }, command);
        // The variant's index is zero-based, so its first alternative prints as case 1. Reordering
        // the alternatives of PreparedCommand would change these texts.
        return "case " + std::to_string(command.index() + 1) + ": " + bytes.toHexString();
    } catch (const framework::InvalidArgumentException& e) {
        return e.what();
    }
}

TEST(ReaderApiCommands, ARawCommandsCaseFollowsItsLength)
{
    // Five bytes are case 2 even when the fifth is 00. With a sixth byte that 00 counts as a data
    // length, so 00A404000000 is case 4 without data. 00A40400053F00 is refused because it
    // announces five data bytes and carries two.
    const struct {
        const char* command;
        const char* prepared;
    } cases[] = {
        {"00A40400", "case 1: 00A40400"},
        {"00B0000010", "case 2: 00B0000010"},
        {"00A40400023F00", "case 3: 00A40400023F00"},
        {"00A40400023F0000", "case 4: 00A40400023F0000"},
        {"00A4040000", "case 2: 00A4040000"},
        {"00A404000000", "case 4: 00A404000000"},
        {"00A40400053F00", "Invalid data length"},
        {"00A40400013F0000", "Invalid data length"},
        {"00A404", "Invalid command to send to the card, length must be min 4 bytes"},
        {"", "Invalid command to send to the card, length must be min 4 bytes"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(prepared([&] { return prepare_command(ByteBuffer::fromHexString(c.command)); }), c.prepared)
            << c.command;
    }
    ByteBuffer longest{0x00, 0xD6, 0x00, 0x00, 0xFF};
    // 255 is the most a one-byte length can state; with the header, the length and the trailing
    // byte the command is 261 bytes long.
    longest.append(255, 0xAB).append(0x00);
    EXPECT_EQ(prepared([&] { return prepare_command(longest); }).substr(0, 8), "case 4: ");
}

TEST(ReaderApiCommands, AnApdusCaseFollowsItsOptionalFields)
{
    const ByteBuffer data{0x3F, 0x00};
    ByteBuffer tooLong;
    tooLong.append(256, 0x00);
    // Data that is present but empty still writes a length byte of 00 and gives case 3 or 4, while
    // 256 bytes no longer fit that length byte.
    const struct {
        ApduInput input;
        const char* prepared;
    } cases[] = {
        {{0x80, 0xCA, 0x9F, 0x17, std::nullopt, std::nullopt}, "case 1: 80CA9F17"},
        {{0x80, 0xCA, 0x9F, 0x17, std::nullopt, 0x00}, "case 2: 80CA9F1700"},
        {{0x00, 0xA4, 0x00, 0x0C, data, std::nullopt}, "case 3: 00A4000C023F00"},
        {{0x00, 0xA4, 0x00, 0x00, data, 0x00}, "case 4: 00A40000023F0000"},
        {{0x00, 0xA4, 0x00, 0x00, ByteBuffer{}, std::nullopt}, "case 3: 00A4000000"},
        {{0x00, 0xA4, 0x00, 0x00, ByteBuffer{}, 0x10}, "case 4: 00A400000010"},
        {{0x00, 0xD6, 0x00, 0x00, tooLong, std::nullopt}, "Invalid APDU data length."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(prepared([&] { return prepare_apdu(c.input); }), c.prepared) << c.prepared;
    }
}

}  // namespace
