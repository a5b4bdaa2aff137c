/*
 * Checks that plain_text leaves valid UTF-8 and markup as they are, cuts at the first NUL and puts
 * U+FFFD in place of an invalid byte.
 */
#include "framework/gui/detail/PlainText.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using framework::gui::detail::plain_text;

TEST(PlainText, StopsAtNulAndRepairsInvalidUtf8)
{
    // The explicit length 12 keeps the NUL and "after" in the second input.
    const std::pair<std::string, std::string> cases[] = {
        {"Grüße € <b>&amp;</b>", "Grüße € <b>&amp;</b>"},
        {std::string("before\0after", 12), "before"},
        {"bad \xC3 byte", "bad \xEF\xBF\xBD byte"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(plain_text(text), expected);
    }
}

}  // namespace
