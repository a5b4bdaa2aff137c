/*
 * Checks the conversions between wide text and UTF-8 in both directions, and that malformed bytes
 * turn into U+FFFD instead of raising an error.
 */
#include "framework/logging/Log.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using framework::logging::from_utf8;
using framework::logging::to_utf8;

TEST(Utf8, WideTextRoundTrips)
{
    const std::wstring text = L"Zoë, L=Ärzte \u20AC \U0001F511";
    EXPECT_EQ(to_utf8(text), "Zoë, L=Ärzte € 🔑");
    EXPECT_EQ(from_utf8(to_utf8(text)), text);
    EXPECT_EQ(from_utf8(""), L"");
}

TEST(Utf8, InvalidBytesBecomeReplacementCharacters)
{
    struct Case {
        std::string bytes;
        std::wstring text;
    };
    // The number of U+FFFD matters: a truncated lead byte gives one, while each byte of an
    // overlong, surrogate or out-of-range sequence gives its own, so C0 AF gives two and F4 90 80
    // 80 gives four.
    const Case cases[] = {
        {"a\xFF" "b", L"a\uFFFDb"},
        {"\xC3", L"\uFFFD"},                   // truncated sequence
        {"\xC0\xAF", L"\uFFFD\uFFFD"},         // overlong form of "/"
        {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
        {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
    };
    for (const Case& c : cases) {
        EXPECT_EQ(from_utf8(c.bytes), c.text);
    }
}

}  // namespace
