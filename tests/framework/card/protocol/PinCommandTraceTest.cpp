#include "framework/card/protocol/PinCommandTrace.hpp"

#include <gtest/gtest.h>

namespace {

using framework::memory::ByteBuffer;
using namespace framework::card::protocol;

// Bytes as the card trace shows them and hex text as a logged body shows it follow one rule.
TEST(PinCommandTrace, BytesAndHexTextShowTheSameHeader)
{
    const struct {
        const char* command;
        const char* shown;
    } cases[] = {
        {"0020000108313233343FFFFFFF", "0020000108***"},
        {"0021000102FFFF", "0021000102***"},
        {"002400011031323334", "0024000110***"},
        {"002C00010831", "002C000108***"},
        {"0020000100", "0020000100"},  // no data behind Lc
        {"00200001", "00200001"},
        {"00A4040002", "00A4040002"},
        {"00B0000010313233", "00B0000010313233"},
        {"0022000108313233", "0022000108313233"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(loggable_command(ByteBuffer::fromHexString(c.command)), c.shown) << c.command;
        EXPECT_EQ(loggable_command_text(c.command), c.shown) << c.command;
    }
    // Text that is no valid hex is judged by its header all the same, in the case it was written.
    EXPECT_EQ(loggable_command_text("002c000108zz3"), "002c000108***");
    EXPECT_EQ(loggable_command_text("00zz000108313233"), "00zz000108313233");
}

}  // namespace
