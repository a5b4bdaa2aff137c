/*
 * Checks that a holder of secret text zeroes its own buffer when cleared and the source's buffer
 * when moved, and that copies have storage of their own. The tests look at the raw buffer up to
 * its capacity, since a string that reports itself empty can still have old characters there.
 */
#include "openssl-wrapper/SecretText.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

namespace {

using openssl::SecretText;

bool all_zero(const char* buffer, std::size_t size)
{
    return std::all_of(buffer, buffer + size, [](char c) { return c == 0; });
}

// A text short enough to live inside the string object, whose bytes a move copies, and one
// on the heap, whose buffer a move hands over.
const std::string secrets[] = {"short key", std::string(3000, 'k')};

TEST(SecretText, ClearingZerosTheWholeBufferWhereItIs)
{
    for (const std::string& secret : secrets) {
        SecretText text(secret);
        // Address and capacity are noted before the clearing, so the check reads the very memory
        // that held the secret.
        const char* buffer = text.str().data();
        const std::size_t capacity = text.str().capacity();
        text.clear();
        EXPECT_TRUE(text.empty());
        EXPECT_EQ(text.str().data(), buffer) << "the buffer stays in place, so nothing is left behind elsewhere";
        EXPECT_TRUE(all_zero(buffer, capacity)) << secret.size();
    }
}

TEST(SecretText, MovesLeaveNoCopyInTheSource)
{
    for (const std::string& secret : secrets) {
        SCOPED_TRACE(secret.size());
        std::string plain = secret;
        SecretText taken(std::move(plain));
        EXPECT_EQ(taken.str(), secret);
        // For the short text a plain std::string move may just reset the length and leave later
        // characters in place, so the zeros have to come from an explicit wipe.
        EXPECT_TRUE(all_zero(plain.data(), plain.capacity()));

        SecretText moved(std::move(taken));
        EXPECT_EQ(moved.str(), secret);
        EXPECT_TRUE(all_zero(taken.str().data(), taken.str().capacity()));

        // Starts with a text of its own, so the assignment has to replace contents and not merely
        // fill an empty object.
        SecretText assigned("an older secret that is replaced");
        assigned = std::move(moved);
        EXPECT_EQ(assigned.str(), secret);
        EXPECT_TRUE(all_zero(moved.str().data(), moved.str().capacity()));
    }
}

TEST(SecretText, CopiesAreIndependentSecrets)
{
    SecretText original(std::string(200, 'x'));
    SecretText copy = original;
    // Clearing writes zeros into the buffer, so the original would be damaged if both shared one.
    // The second half clears the source instead.
    copy.clear();
    EXPECT_EQ(original.str(), std::string(200, 'x'));
    SecretText assigned("");
    assigned = original;
    original.clear();
    EXPECT_EQ(assigned.str(), std::string(200, 'x'));
}

}  // namespace
