/*
 * Checks the container configuration file, which holds a "config" object sealed with a checksum
 * and, inside it, a "cors" list of allowed origins by id. Changing an entry means loading the
 * file, verifying it, editing the list and writing the result. The tests separate three states: an
 * absent file reads as null and is created by the first upsert, an unusable one reads as null but
 * is not overwritten, and one with a wrong checksum raises in each operation.
 */
#include "vek/container/VekContainerConfig.hpp"

#include "vek/VekException.hpp"
#include "vek/config/ChecksummedJson.hpp"
#include "vek/config/IntegrityKey.hpp"
#include "support/TempFolder.hpp"

#include "framework/memory/ByteBuffer.hpp"
#include "openssl-wrapper/hmac/SslHmac.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>
#include <vector>

namespace {

using orv::vek::container::CorsConfig;
using orv::vek::container::VekContainerConfig;
using web::json::value;

// The checksum text computed here, independently of the code under test.
std::string expectedChecksum(const std::string& compactConfig)
{
    // Expects the text exactly as the writer emits it, with sorted keys and no blanks. The key is
    // looked up at the time of the call, so it is the one the code under test uses.
    const auto mac = openssl::hmac<openssl::hmac_mode_t::sha256>(orv::vek::config::integrity_key(), compactConfig);
    return framework::memory::ByteBuffer(mac.begin(), mac.end()).toBase64String();
}

std::vector<std::string> ids(const std::vector<CorsConfig>& entries)
{
    std::vector<std::string> result;
    for (const CorsConfig& entry : entries) {
        result.push_back(entry.id);
    }
    return result;
}

ino_t inodeOf(const std::filesystem::path& path)
{
    struct stat status {};
    // A fatal assertion cannot be used here, because it returns without a value and so needs a
    // void function.
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status.st_ino;
}

class ContainerConfigFile : public ::testing::Test {
protected:
    orv::test::TempFolder folder;
    // The same file in two path types: this one for the test helpers, the one below for the class
    // under test. The order matters, as each is built from the member before it.
    std::filesystem::path file = folder / "config.json";
    boost::filesystem::path path{file.string()};

    void upsert(const std::string& id, std::vector<std::string> origins)
    {
        VekContainerConfig::upsertCorsConfig(path, CorsConfig{id, std::move(origins)});
    }
    std::vector<CorsConfig> entries() const { return VekContainerConfig::getCorsConfigs(path); }

    // Checks that `action` raises E and leaves the file's bytes as they were.
    template <class E, class Action>
    void expectRefusedUntouched(Action action, const char* message)
    {
        const std::string before = orv::test::readFile(file);
        try {
            action();
            // Reached only when the action returns normally. An exception of another type is not
            // caught here and fails the test by itself.
            ADD_FAILURE() << "no exception";
        } catch (const E& e) {
            EXPECT_STREQ(e.what(), message);
        }
        EXPECT_EQ(orv::test::readFile(file), before);
    }
};

TEST_F(ContainerConfigFile, FirstUpsertCreatesAVerifiedFile)
{
    // A file that does not exist is not an error for readers: there is no configuration and no
    // entry.
    EXPECT_TRUE(VekContainerConfig::loadContainerConfig(path).is_null());
    EXPECT_FALSE(VekContainerConfig::findCorsConfig(path, "default"));

    upsert("default", {"https://app.example"});
    const std::string config = R"({"cors":[{"allowedOrigins":["https://app.example"],"id":"default"}]})";
    // The checksum covers only the value of "config", not the surrounding document.
    EXPECT_EQ(orv::test::readFile(file),
              R"({"checksum":")" + expectedChecksum(config) + R"(","config":)" + config + "}");
    EXPECT_EQ(VekContainerConfig::loadContainerConfig(path).serialize(), config);
}

TEST_F(ContainerConfigFile, UpsertReplacesInPlaceOrAppends)
{
    upsert("a", {"https://a.example"});
    upsert("b", {"https://b.example"});
    upsert("c", {"https://c.example"});
    // Replaces both origins of "b" without merging them, and the entry keeps its place between "a"
    // and "c".
    upsert("b", {"https://b2.example", "https://b3.example"});
    const std::vector<CorsConfig> stored = entries();
    EXPECT_EQ(ids(stored), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(stored[1].allowedOrigins, (std::vector<std::string>{"https://b2.example", "https://b3.example"}));
}

TEST_F(ContainerConfigFile, LetterCaseOfIds)
{
    upsert("App1", {"https://one.example"});
    // An upsert compares ids exactly, so this adds a second entry instead of replacing the first.
    upsert("app1", {"https://two.example"});
    EXPECT_EQ(ids(entries()), (std::vector<std::string>{"App1", "app1"}));
    // A lookup ignores letter case and returns the first fitting entry, here that of "App1".
    EXPECT_EQ(VekContainerConfig::findCorsConfig(path, "APP1")->allowedOrigins,
              std::vector<std::string>{"https://one.example"});

    upsert("other", {});
    // Removal ignores letter case too and takes out all fitting entries, so both spellings go and
    // only "other" is left.
    VekContainerConfig::removeCorsConfig(path, "aPP1");
    EXPECT_EQ(ids(entries()), std::vector<std::string>{"other"});
}

TEST_F(ContainerConfigFile, RemovingAnAbsentIdDoesNotRewrite)
{
    upsert("a", {"https://a.example"});
    const std::string before = orv::test::readFile(file);
    // Equal bytes would not reveal a needless rewrite. A file written anew and moved into place
    // has another inode, so that is compared as well.
    const ino_t inode = inodeOf(file);
    VekContainerConfig::removeCorsConfig(path, "b");
    EXPECT_EQ(inodeOf(file), inode) << "the file was replaced";
    EXPECT_EQ(orv::test::readFile(file), before);

    const boost::filesystem::path absent = (folder / "absent.json").string();
    VekContainerConfig::removeCorsConfig(absent, "a");
    // Removing from an absent file must not create one.
    EXPECT_FALSE(std::filesystem::exists(folder / "absent.json"));
}

TEST_F(ContainerConfigFile, OtherMembersOfConfigSurvive)
{
    // "reader" is a member that the origin list code knows nothing about, and it must outlive both
    // an upsert and a removal.
    VekContainerConfig::writeContainerConfig(path, value::parse(R"({"reader":{"timeout":30},"cors":[]})"));
    upsert("a", {"https://a.example"});
    VekContainerConfig::removeCorsConfig(path, "a");
    // Removing the last entry leaves an empty list behind; the "cors" key itself stays.
    EXPECT_EQ(VekContainerConfig::loadContainerConfig(path).serialize(), R"({"cors":[],"reader":{"timeout":30}})");
}

TEST_F(ContainerConfigFile, ReformattedFileStillVerifies)
{
    upsert("a", {"https://a.example"});
    const value document = value::parse(orv::test::readFile(file));
    // Changes the blanks and the member order at both levels but keeps the old checksum. It still
    // fits because the content is serialized again before it is verified.
    orv::test::writeFile(file, "{\n  \"config\" : { \"cors\" : [ { \"id\" : \"a\", \"allowedOrigins\" : "
                               "[ \"https://a.example\" ] } ] },\n  \"checksum\" : \"" +
                                   document.at("checksum").as_string() + "\"\n}\n");
    EXPECT_EQ(ids(entries()), std::vector<std::string>{"a"});
}

TEST_F(ContainerConfigFile, TamperedFileIsRefusedByEveryOperation)
{
    upsert("a", {"https://a.example"});
    std::string text = orv::test::readFile(file);
    // Turns the host a.example into e.example. The file stays well-formed JSON, so only the
    // checksum can show the change.
    text.replace(text.find("a.example"), 1, "e");
    orv::test::writeFile(file, text);

    const char* message = "Invalid checksum on the configuration file";
    using orv::vek::VekConfigurationException;
    expectRefusedUntouched<VekConfigurationException>([&] { VekContainerConfig::loadContainerConfig(path); }, message);
    expectRefusedUntouched<VekConfigurationException>([&] { VekContainerConfig::findCorsConfig(path, "a"); }, message);
    // The upsert must verify before it writes, or it would seal the altered entries under a new,
    // valid checksum.
    expectRefusedUntouched<VekConfigurationException>([&] { upsert("b", {}); }, message);
    expectRefusedUntouched<VekConfigurationException>([&] { VekContainerConfig::removeCorsConfig(path, "a"); },
                                                      message);
}

TEST_F(ContainerConfigFile, ChecksumOfTheWrongLengthIsRefused)
{
    const value config = value::parse(R"({"cors":[]})");
    framework::memory::ByteBuffer mac = framework::memory::ByteBuffer::fromBase64String(expectedChecksum(config.serialize()));
    // The 32 correct bytes are followed by one more, so a comparison of the first 32 alone would
    // accept the file.
    mac.append(0x00);
    orv::test::writeFile(file, R"({"checksum":")" + mac.toBase64String() + R"(","config":{"cors":[]}})");
    EXPECT_THROW(VekContainerConfig::loadContainerConfig(path), orv::vek::VekConfigurationException);
}

// A file that cannot be used reads as empty, but an upsert does not overwrite it with the
// new entry alone: the entries it holds would be lost.
TEST_F(ContainerConfigFile, UnusableFilesReadAsEmptyAndAreNotOverwritten)
{
    // The first case still holds a readable entry and lacks only the checksum; it shows what an
    // overwrite would destroy.
    const char* cases[] = {
        R"({"config":{"cors":[{"allowedOrigins":["https://kept.example"],"id":"kept"}]}})",  // no checksum
        R"({"checksum":"AAAA"})",                                                            // no config
        R"({"checksum":5,"config":{}})",                                                     // checksum not text
        R"({"config":{"cors":[)",                                                            // not JSON
        "",
    };
    for (const char* content : cases) {
        orv::test::writeFile(file, content);
        // Null is also the answer for an absent file, so an upsert cannot rely on it alone to
        // decide that it may start a new file.
        EXPECT_TRUE(VekContainerConfig::loadContainerConfig(path).is_null()) << content;
        EXPECT_FALSE(VekContainerConfig::findCorsConfig(path, "kept")) << content;
        expectRefusedUntouched<orv::vek::VekInvalidContainerConfigException>(
            [&] { upsert("new", {"https://new.example"}); },
            "The container configuration file cannot be read; it is left unchanged");
        // Removal finds nothing to remove, so it neither raises nor writes, unlike the upsert
        // above.
        VekContainerConfig::removeCorsConfig(path, "kept");
        EXPECT_EQ(orv::test::readFile(file), content);
    }
}

TEST_F(ContainerConfigFile, EntryWithoutOriginsIsAJsonError)
{
    // Written through the class, so the checksum is valid and the error can come only from reading
    // the entry.
    VekContainerConfig::writeContainerConfig(path, value::parse(R"({"cors":[{"id":"a"}]})"));
    EXPECT_THROW(VekContainerConfig::getCorsConfigs(path), web::json::json_exception);
    EXPECT_THROW(VekContainerConfig::findCorsConfig(path, "a"), web::json::json_exception);
    // The existing entries are read before the new one is added, so a broken neighbour stops the
    // upsert too.
    EXPECT_THROW(upsert("b", {}), web::json::json_exception);
}

TEST_F(ContainerConfigFile, UnwritableFileRaises)
{
    // The parent folder is absent as well, and writing does not create it but raises an I/O error.
    const boost::filesystem::path elsewhere = (folder / "missing-folder" / "config.json").string();
    EXPECT_THROW(VekContainerConfig::upsertCorsConfig(elsewhere, CorsConfig{"a", {}}), orv::vek::VekIoException);
    EXPECT_THROW(VekContainerConfig::writeContainerConfig(elsewhere, value::object()), orv::vek::VekIoException);
}

TEST_F(ContainerConfigFile, OriginsOutsideAsciiReadBackUnchanged)
{
    upsert("ünïcode", {"https://bücher.example", "https://例え.jp:8443"});
    const auto found = VekContainerConfig::findCorsConfig(path, "ünïcode");
    // Must be a fatal check, since the next line dereferences the result.
    ASSERT_TRUE(found);
    EXPECT_EQ(found->allowedOrigins, (std::vector<std::string>{"https://bücher.example", "https://例え.jp:8443"}));
}

TEST_F(ContainerConfigFile, ConcurrentUpsertsLoseNothing)
{
    std::vector<std::thread> writers;
    for (int writer = 0; writer < 4; ++writer) {
        // The writer number is copied because the loop changes it while threads run. Capturing
        // this is sound because all threads are joined before the test ends.
        writers.emplace_back([this, writer] {
            for (int round = 0; round < 5; ++round) {
                // Ids such as "w2-3" differ across writers and rounds, so no upsert replaces
                // another's entry.
                upsert("w" + std::to_string(writer) + "-" + std::to_string(round), {"https://a.example"});
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    // Four writers times five rounds. Loading, editing and writing must happen as one step under a
    // lock, or one thread would write back a list that lacks another's entry.
    EXPECT_EQ(entries().size(), 20u);
}

}  // namespace
