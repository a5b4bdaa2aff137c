/*
 * Checks SHA-256 through both hash entry points, the one with the digest as a template argument
 * and the one taking it at run time, for buffers and for files. Two overloaded helpers turn a
 * buffer or a path into an uppercase hex string, so that results compare directly with published
 * digests. The file tests then lean on the buffer results: a file must hash to the same value as
 * its content in memory.
 */
#include "openssl-wrapper/hash/SslHash.hpp"

#include "openssl-wrapper/SecurityException.hpp"
#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using framework::memory::ByteBuffer;
using openssl::Digest;
using openssl::digest_t;

ByteBuffer bytes(const std::string& text)
{
    return ByteBuffer(text.begin(), text.end());
}

template <std::size_t N>
std::string hex(const std::array<std::uint8_t, N>& digest)
{
    return ByteBuffer(digest.begin(), digest.end()).toHexString();
}

std::string sha256(const ByteBuffer& data)
{
    return hex(openssl::hash<digest_t::sha256>(Digest<2>(), data));
}

// The hash takes a boost path, so the std path is handed over by way of its string.
std::string sha256(const std::filesystem::path& file)
{
    return hex(openssl::hash<digest_t::sha256>(Digest<2>(), boost::filesystem::path(file.string())));
}

const char* const empty_sha256 = "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855";

// FIPS 180-2 examples.
TEST(SslHash, KnownAnswers)
{
    struct Case {
        std::string message;
        const char* digest;
    };
    const Case cases[] = {
        {"", empty_sha256},
        {"abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sha256(bytes(c.message)), c.digest) << c.message;
        EXPECT_EQ(openssl::hash(digest_t::sha256, bytes(c.message)).toHexString(), c.digest) << c.message;
    }
    EXPECT_EQ(Digest<2>::size, 32u);
}

TEST(SslHash, FilesOfEverySizeAroundTheChunk)
{
    orv::test::TempFolder folder;
    // The sizes lie just below, on and just above 4096, on its double, and at 10000, which is two
    // full chunks and 1808 bytes left over.
    for (const std::size_t size : {0u, 1u, 4095u, 4096u, 4097u, 8192u, 10000u}) {
        std::string content;
        for (std::size_t i = 0; i < size; ++i) {
            // 7 is odd, so the pattern passes through all 256 byte values before it repeats, zero
            // and values above 127 included.
            content.push_back(static_cast<char>((i * 7 + 3) & 0xFF));
        }
        const auto path = folder / ("file-" + std::to_string(size));
        orv::test::writeFile(path, content);
        EXPECT_EQ(sha256(path), sha256(bytes(content))) << size << " bytes";
    }
    EXPECT_EQ(sha256(folder / "file-0"), empty_sha256);
}

TEST(SslHash, MillionTimesA)
{
    orv::test::TempFolder folder;
    orv::test::writeFile(folder / "a", std::string(1000000, 'a'));
    EXPECT_EQ(sha256(folder / "a"), "CDC76E5C9914FB9281A1C7E284D73E67F1809A48A497200E046D39CCC7112CD0");
}

TEST(SslHash, MissingFileRaisesWithoutOpenSslTags)
{
    orv::test::TempFolder folder;
    try {
        sha256(folder / "missing.zip");
        FAIL() << "no exception";
    } catch (const openssl::SecurityException& e) {
        EXPECT_STREQ(e.what(), "Failed to open the file stream.");
        // Stops the test here if the list has another length, since the next line indexes it.
        ASSERT_EQ(e.tags().size(), 1u);
        EXPECT_EQ(e.tags()[0].first, "framework::throw_location_");
    }
    // A folder opens but cannot be read.
    EXPECT_THROW(sha256(folder.path()), openssl::SecurityException);
}

}  // namespace
