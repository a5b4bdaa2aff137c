/*
 * Checks that wiping overwrites memory with zeros in place, for strings and for raw ranges.
 */
#include "framework/memory/SecureWipe.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using framework::memory::secure_wipe;

// Both a short PIN (kept inside the string object) and a long text (kept on the heap).
TEST(SecureWipe, ZerosTheWholeBufferOfAString)
{
    for (const std::string secret : {"1234", "a passphrase far longer than any small-string buffer"}) {
        std::string text = secret;
        text.reserve(text.size() + 8);
        const char* buffer = text.data();
        // The whole capacity is checked, not just the old length, as bytes can also linger behind
        // the text.
        const std::size_t capacity = text.capacity();
        secure_wipe(text);
        EXPECT_TRUE(text.empty());
        EXPECT_EQ(text.data(), buffer) << "the buffer stays in place, so nothing is left behind elsewhere";
        EXPECT_TRUE(std::all_of(buffer, buffer + capacity, [](char c) { return c == 0; })) << secret;
    }
}

TEST(SecureWipe, ZerosRawMemoryAndAcceptsNothing)
{
    unsigned char bytes[] = {1, 2, 3, 4, 5};
    secure_wipe(bytes + 1, 3);
    // The first and last byte show that neighbours of the range stay untouched. The explicit
    // length is needed because the literal contains zeros.
    EXPECT_EQ(std::string(bytes, bytes + 5), std::string("\x01\0\0\0\x05", 5));
    // A null pointer must be ignored even with a non-zero length.
    secure_wipe(nullptr, 4);
}

}  // namespace
