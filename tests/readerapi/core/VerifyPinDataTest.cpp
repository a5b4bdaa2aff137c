#include "readerapi/core/ccid/VerifyPinData.hpp"

#include <gtest/gtest.h>

namespace {

using framework::memory::ByteBuffer;

// The eID library's VERIFY with an empty format-2 PIN block, which the reader fills.
const ByteBuffer verify = ByteBuffer::fromHexString("00200001082" "0FFFFFFFFFFFFFF");

TEST(VerifyPinData, WrapsTheVerifyCommandInThePinVerifyStructure)
{
    EXPECT_EQ(readerapi::ccid::VerifyPinData(verify).serialize().toHexString(),
              "1E1E8947040C0402010904000000000D000000" "00200001082" "0FFFFFFFFFFFFFF");
}

TEST(VerifyPinData, CarriesTheDigitRangeItIsGiven)
{
    const auto bytes = readerapi::ccid::VerifyPinData(verify, 0x0408).serialize();
    ASSERT_EQ(bytes.size(), 32u);
    EXPECT_EQ(bytes[5], 0x08);
    EXPECT_EQ(bytes[6], 0x04);
}

}  // namespace
