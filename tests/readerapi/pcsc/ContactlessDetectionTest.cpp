/*
 * Checks two judgements made from plain data, without a reader: the contactless card kind from the
 * bytes of an ATR, and the reader family from words in its PC/SC name.
 */
#include "readerapi/pcsc/ContactlessDetection.hpp"
#include "readerapi/pcsc/ReaderPatterns.hpp"

#include <gtest/gtest.h>

namespace {

using framework::memory::ByteBuffer;
using readerapi::pcsc::detectContactlessType;

struct AtrCase {
    const char* atr;
    readerapi::contactless_type_t type;
};

TEST(ContactlessDetection, JudgesTheCardKindFromTheAtr)
{
    // After the header ending in A000000306 the next byte counts: 03 gives type A, 07 type B, 06
    // with card name 0007 a ticket, 0B nothing. Without the header, the 13 bytes starting 3B88 are
    // type B and the 14 bytes starting 3B89 type A. Cut-off and empty ATRs must give none, so
    // lengths have to be checked before bytes are read.
    const AtrCase cases[] = {
        {"3B8F8001804F0CA000000306030001000000006A", readerapi::iso14443a},
        {"3B8F8001804F0CA000000306070001000000006A", readerapi::iso14443b},
        {"3B8F8001804F0CA000000306060007000000006A", readerapi::sri_ticket},
        {"3B8F8001804F0CA0000003060B0001000000006A", readerapi::none},
        // Another registered provider than PC/SC's.
        {"3B8F8001804F0CA000000307030001000000006A", readerapi::none},
        // Without the storage-card header: type B by the length of its ATR, else type A.
        {"3B888001000000000000000000", readerapi::iso14443b},
        {"3B89800100000000000000000000", readerapi::iso14443a},
        {"3B8E800180", readerapi::iso14443a},
        {"3B8F8001804F", readerapi::none},
        {"3B6F00FF", readerapi::none},
        {"3B7F8001", readerapi::none},
        {"3B8F80", readerapi::none},
        {"3B9F8001804F0CA000000306030001000000006A", readerapi::none},
        {"", readerapi::none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detectContactlessType(ByteBuffer::fromHexString(c.atr)), c.type) << c.atr;
    }
}

TEST(ReaderPatterns, MatchTheWordsInAnyCase)
{
    EXPECT_TRUE(readerapi::pcsc::isIdentivReader("Identiv uTrust 3700 F CL Reader 00 00"));
    EXPECT_TRUE(readerapi::pcsc::isIdentivReader("IDENTIV 00 01"));
    EXPECT_FALSE(readerapi::pcsc::isIdentivReader("SCM Microsystems 00 00"));
    EXPECT_TRUE(readerapi::pcsc::isPseudoApduReader("vasco digipass 920 00 00"));
    EXPECT_TRUE(readerapi::pcsc::isPseudoApduReader("Gemalto ING Shield Pro SC 00 00"));
    // The maker's word alone is not enough: VASCO without digipass must not match.
    EXPECT_FALSE(readerapi::pcsc::isPseudoApduReader("VASCO DP905 00 00"));
}

}  // namespace
