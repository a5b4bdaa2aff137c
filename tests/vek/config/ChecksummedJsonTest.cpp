/*
 * Checks that a document's checksum is the Base64 text of an HMAC over its compact, key-sorted
 * JSON, and that sealing, verifying and file access agree on it. The fixture puts a known key in
 * the environment for the life of each test, so the pinned checksums hold only under that setting.
 * One test removes the setting to reach the built-in key.
 */
#include "vek/config/ChecksummedJson.hpp"

#include "vek/VekException.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempFolder.hpp"

#include "framework/memory/ByteBuffer.hpp"

#include <gtest/gtest.h>

namespace {

using orv::test::ScopedEnvironment;
using orv::vek::config::ChecksummedJson;
using web::json::value;

const char* const test_key = "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF";

class ChecksummedJsonTest : public ::testing::Test {
protected:
    // The key is looked up through the environment, so this guard has to be alive whenever a test
    // computes or verifies a checksum.
    ScopedEnvironment key{"ORV_INTEGRITY_KEY", std::string(test_key)};
    // Written out of order and with blanks; compact with sorted keys it is {"a":[true],"b":"Zoë"}.
    value content = value::parse(R"({ "b" : "Zoë", "a" : [ true ] })");
};

// The HMAC-SHA-256 under the key above of {"a":[true],"b":"Zoë"}, computed independently.
TEST_F(ChecksummedJsonTest, ChecksumIsTheHmacOfTheCompactText)
{
    EXPECT_EQ(content.serialize(), R"({"a":[true],"b":"Zoë"})");
    EXPECT_EQ(ChecksummedJson::checksum(content), "uLeLbiVpCzvew1icp8piiWx9u7cypYRgWkqUBNQ4DXs=");
}

TEST_F(ChecksummedJsonTest, BuiltInKeyGivesAnotherChecksum)
{
    // Hides the fixture's key for this scope. The different result shows that the key takes part
    // in the checksum.
    const ScopedEnvironment unset("ORV_INTEGRITY_KEY", std::nullopt);
    EXPECT_EQ(ChecksummedJson::checksum(content), "UWKgWSu8apCeWgfi9OuN9cJ3SgeT9Wo6DqQVaLy1Yxw=");
}

TEST_F(ChecksummedJsonTest, SealedDocumentIsCompactAndSorted)
{
    EXPECT_EQ(ChecksummedJson::seal("config", content).serialize(),
              R"({"checksum":"uLeLbiVpCzvew1icp8piiWx9u7cypYRgWkqUBNQ4DXs=","config":{"a":[true],"b":"Zoë"}})");
    // rfind from position 0 can match only at the start, so this is a prefix test. The member name
    // is the caller's choice and the content may be an array.
    EXPECT_EQ(ChecksummedJson::seal("consent", value::array()).serialize().rfind(R"({"checksum":")", 0), 0u);
}

TEST_F(ChecksummedJsonTest, VerifyAcceptsOnlyTheExactMac)
{
    const std::string good = ChecksummedJson::checksum(content);
    EXPECT_TRUE(ChecksummedJson::verify(content, good));
    // Other blanks and another member order give the same checksum, because the text is parsed and
    // written compactly again before it is hashed.
    EXPECT_TRUE(ChecksummedJson::verify(value::parse(R"({"a":[ true ],"b":"Zoë"})"), good));
    EXPECT_FALSE(ChecksummedJson::verify(value::parse(R"({"a":[false],"b":"Zoë"})"), good));

    framework::memory::ByteBuffer mac = framework::memory::ByteBuffer::fromBase64String(good);
    framework::memory::ByteBuffer longer = mac;
    // A 33-byte value whose first 32 bytes are right must fail, so comparing only the expected
    // length is not enough.
    longer.append(0x00);
    EXPECT_FALSE(ChecksummedJson::verify(content, longer.toBase64String()));
    // With 31 correct bytes, a comparison over the shorter length would wrongly succeed.
    EXPECT_FALSE(ChecksummedJson::verify(content, mac.substr(0, 31).toBase64String()));
    EXPECT_FALSE(ChecksummedJson::verify(content, ""));
    // Flips one bit in the last of the 32 bytes, so the comparison has to reach the end.
    mac[31] ^= 0x01;
    EXPECT_FALSE(ChecksummedJson::verify(content, mac.toBase64String()));
    // Text that is not Base64 raises instead of returning false, so callers must be ready for both
    // outcomes.
    EXPECT_THROW(ChecksummedJson::verify(content, "not base64!"), framework::memory::InvalidBase64StringException);
}

TEST_F(ChecksummedJsonTest, FileRoundTrip)
{
    orv::test::TempFolder folder;
    const auto path = folder / "réglages.json";
    ChecksummedJson::writeFile(path.string(), "config", content);
    EXPECT_EQ(orv::test::readFile(path),
              R"({"checksum":"uLeLbiVpCzvew1icp8piiWx9u7cypYRgWkqUBNQ4DXs=","config":{"a":[true],"b":"Zoë"}})");
    const value read = ChecksummedJson::readFile(path.string());
    // readFile returns the whole sealed document and not just its content, so both members are
    // picked out here.
    EXPECT_TRUE(ChecksummedJson::verify(read.at("config"), read.at("checksum").as_string()));
}

TEST_F(ChecksummedJsonTest, ReadFileFailures)
{
    orv::test::TempFolder folder;
    // A file that is absent raises an I/O error, while one that exists with cut-off or empty text
    // raises the JSON library's error.
    EXPECT_THROW(ChecksummedJson::readFile((folder / "missing.json").string()), orv::vek::VekIoException);
    orv::test::writeFile(folder / "broken.json", "{\"config\":");
    EXPECT_THROW(ChecksummedJson::readFile((folder / "broken.json").string()), web::json::json_exception);
    orv::test::writeFile(folder / "empty.json", "");
    EXPECT_THROW(ChecksummedJson::readFile((folder / "empty.json").string()), web::json::json_exception);
}

}  // namespace
