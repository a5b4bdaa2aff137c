/*
 * Covers the records kept about plugins: the words for a status, the file record with its hash
 * check, and the parsed version number. Most checks compare literals, but the expected hash is
 * computed from a file written by the test. Where the message of an exception matters, messageOf
 * extracts it for comparison.
 */
#include "vek/core/records/PluginFileInfo.hpp"
#include "vek/core/records/PluginVersion.hpp"

#include "framework/BasicException.hpp"
#include "openssl-wrapper/hash/SslHash.hpp"
#include "support/ExceptionMessage.hpp"
#include "support/TempFolder.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;
using namespace orv::vek::plugin;
using orv::test::messageOf;

TEST(PluginStatus, WordsBothWays)
{
    const std::pair<plugin_status_t, const char*> table[] = {
        {INIT, "INIT"}, {DOWNLOADING, "DOWNLOADING"}, {INSTALLED, "INSTALLED"}, {DOWNLOAD_ERROR, "DOWNLOAD_ERROR"}, {ERROR, "ERROR"},
    };
    for (const auto& [value, word] : table) {
        EXPECT_EQ(to_string(value), word);
        EXPECT_EQ(from_string(word), value);
        EXPECT_EQ(from_string(boost::to_lower_copy(std::string(word))), value);
    }
    EXPECT_EQ(from_string("Installed"), INSTALLED);
    // Letter case is ignored, but nothing else is: a hyphen in place of the underscore or a
    // trailing space makes the word invalid.
    for (const char* word : {"DOWNLOAD-ERROR", "", "INSTALLED "}) {
        EXPECT_EQ(messageOf<framework::InvalidArgumentException>([&] { from_string(word); }), "Invalid plugin status argument")
            << word;
    }
    EXPECT_EQ(messageOf<framework::InvalidArgumentException>([] { to_string(static_cast<plugin_status_t>(5)); }),
              "Invalid plugin status argument");
}

TEST(PluginFileInfo, IdAndVersionAreTheFolderNames)
{
    const PluginFileInfo beid("/var/lib/MRD/Orvanta/plugins/beid/1.2.5/x.so", "AB", INSTALLED);
    EXPECT_EQ(beid.id(), "beid");
    EXPECT_EQ(beid.version(), "1.2.5");
    // The version is the name of the folder holding the file and the id that of the folder above
    // it. With too few folders the result is empty and nothing is thrown; "/1.0/x.so" has a
    // version but no id.
    for (const char* path : {"x.so", "/x.so", ""}) {
        const PluginFileInfo shallow(path, "AB", INIT);
        EXPECT_EQ(shallow.id(), "") << path;
        EXPECT_EQ(shallow.version(), "") << path;
    }
    EXPECT_EQ(PluginFileInfo("/1.0/x.so", "", INIT).version(), "1.0");
    EXPECT_EQ(PluginFileInfo("/1.0/x.so", "", INIT).id(), "");
}

TEST(PluginFileInfo, HashIsCheckedAgainstTheFile)
{
    orv::test::TempFolder folder;
    const fs::path library = folder / "x.so";
    orv::test::writeFile(library, "library bytes");
    // The file exists here, so an empty hash counts as a mismatch and not as nothing to check.
    EXPECT_FALSE(PluginFileInfo(library.string(), "", INSTALLED).hasValidHash());

    // SHA-256 gives 32 bytes, hence 64 hex digits. The digest is taken while the file still
    // exists.
    const std::string upper = [&] {
        const auto digest = openssl::hash<openssl::digest_t::sha256>(openssl::Digest<2>(), boost::filesystem::path(library.string()));
        return framework::memory::ByteBuffer(digest.begin(), digest.end()).toHexString();
    }();
    EXPECT_EQ(upper.size(), 64u);
    EXPECT_TRUE(PluginFileInfo(library.string(), upper, INSTALLED).hasValidHash());
    EXPECT_TRUE(PluginFileInfo(library.string(), boost::to_lower_copy(upper), INSTALLED).hasValidHash());
    EXPECT_FALSE(PluginFileInfo(library.string(), std::string(64, 'A'), INSTALLED).hasValidHash());

    fs::remove(library);
    // A file that cannot be found makes the hash invalid; no exception is expected.
    EXPECT_FALSE(PluginFileInfo(library.string(), upper, INSTALLED).hasValidHash());
}

TEST(PluginFileInfo, EqualityComparesAllThreeMembers)
{
    const PluginFileInfo record("/p/beid/1.0/x.so", "ab", INSTALLED);
    EXPECT_EQ(record, PluginFileInfo("/p/beid/1.0/x.so", "ab", INSTALLED));
    // Equality compares the hash as text, so letter case matters here, unlike in hasValidHash.
    EXPECT_NE(record, PluginFileInfo("/p/beid/1.0/x.so", "AB", INSTALLED));
    EXPECT_NE(record, PluginFileInfo("/p/beid/1.1/x.so", "ab", INSTALLED));
    EXPECT_NE(record, PluginFileInfo("/p/beid/1.0/x.so", "ab", ERROR));
}

TEST(PluginVersion, ParsesVersionTexts)
{
    struct Case {
        const char* text;
        int major, minor, patch, build;
        bool has_build;
    };
    // Leading lowercase v letters are skipped, and a sign or leading space in a part is accepted,
    // as is text behind the number. The build is read only when there are exactly four parts:
    // "1.2.3.4.5" leaves it at 0 with has_build false.
    const Case cases[] = {
        {"1.2.3", 1, 2, 3, 0, false},      {"v1.2.3", 1, 2, 3, 0, false},   {"vv10.20.30", 10, 20, 30, 0, false},
        {"1.2.3.4", 1, 2, 3, 4, true},     {"1.2.3.4.5", 1, 2, 3, 0, false}, {"1.2.3-beta", 1, 2, 3, 0, false},
        {" 1.+2.-3", 1, 2, -3, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const PluginVersion version(c.text);
        EXPECT_EQ(version.major, c.major);
        EXPECT_EQ(version.minor, c.minor);
        EXPECT_EQ(version.patch, c.patch);
        EXPECT_EQ(version.build, c.build);
        EXPECT_EQ(version.has_build, c.has_build);
    }
    // Fewer than three parts fail before a number is read, so "V1.2" gets this message while
    // "V1.2.3" below fails on its first part.
    for (const char* text : {"1.2", "", "V1.2"}) {
        EXPECT_EQ(messageOf<framework::InvalidArgumentException>([&] { PluginVersion{text}; }),
                  "Failed to split the version number")
            << text;
    }
    EXPECT_THROW(PluginVersion("1..3"), std::invalid_argument);
    EXPECT_THROW(PluginVersion("V1.2.3"), std::invalid_argument);
    // The part is all digits but exceeds the range of int, so the exception type differs from that
    // for a part without a number.
    EXPECT_THROW(PluginVersion("1.2.99999999999"), std::out_of_range);
}

TEST(PluginVersion, EqualityIgnoresWhetherTheBuildWasWritten)
{
    // A build that was not written counts as 0, and has_build, which differs between these two, is
    // left out of the comparison.
    EXPECT_EQ(PluginVersion("1.2.3"), PluginVersion("1.2.3.0"));
    EXPECT_EQ(PluginVersion("v1.2.3"), PluginVersion("1.2.3"));
    EXPECT_NE(PluginVersion("1.2.3"), PluginVersion("1.2.3.1"));
    EXPECT_NE(PluginVersion("1.2.3"), PluginVersion("1.2.4"));
}

}  // namespace
