/*
 * Checks how the registry keeps its settings, container records and administration keys in a data
 * folder, using real files below a temporary folder. Settings live in orv_config.json, container
 * records in the checksummed orv.json, and keys in .crt files named after them. Tests put text on
 * disk, build a registry over it and compare the getters, the files and the recorded log. A
 * freshly built registry shows what reached the disk, while one kept across steps shows what it
 * holds in memory.
 */
#include "vek/core/VekRegistry.hpp"

#include "framework/BasicException.hpp"
#include "support/ExceptionMessage.hpp"
#include "support/LogRecorder.hpp"
#include "support/TempFolder.hpp"
#include "support/TestCrypto.hpp"
#include "vek/VekException.hpp"
#include "vek/config/ChecksummedJson.hpp"

#include <boost/algorithm/string/replace.hpp>
#include <cpprest/json.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace logging = framework::logging;
using orv::test::LogRecorder;
using orv::test::messageOf;
using orv::test::readFile;
using orv::test::TempFolder;
using orv::test::treeOf;
using orv::test::writeFile;
using orv::vek::VekRegistry;
using orv::vek::plugin::PluginFileInfo;
using web::json::value;

// The key passes through its public PEM text, so the result holds the public half alone and does
// not depend on the generated pair, which is freed on return.
openssl::RsaPublicKey make_key()
{
    const auto pair = orv::test::generateRsaKey(1024);
    const std::string pem = orv::test::publicKeyPem(pair.get());
    return openssl::RsaPublicKey(framework::memory::ByteBuffer(pem.begin(), pem.end()), openssl::Pem());
}

std::string pem_of(const openssl::RsaPublicKey& key)
{
    return openssl::RsaPublicKey::serialize(key, openssl::Pem());
}

// The folder member must stay declared before data, because data is built from it, and the
// constructor body can then create the directory. The log recorder is in place before a test body
// runs, so warnings raised while a registry is constructed are caught too.
class VekRegistryTest : public ::testing::Test {
protected:
    VekRegistryTest() { fs::create_directories(data); }

    // Each call builds a new registry on the same folder, so state passes from one call to the
    // next only through the files. The 10443 and 60 given here are the defaults that the tests
    // expect for port and timeout.
    VekRegistry registry() const
    {
        return VekRegistry(orv::vek::config::VekConfig("https://localhost", 10443, 60, "uid", data.string(),
                                                       (data / "smartcard_list.txt").string()));
    }

    std::string settings() const { return readFile(data / "orv_config.json"); }
    void writeSettings(const std::string& text) const { writeFile(data / "orv_config.json", text); }
    // Parses orv.json directly, without verifying its checksum, so a test can look at the two
    // members of the document separately.
    value info() const { return value::parse(readFile(data / "orv.json")); }

    TempFolder folder;
    const fs::path data = folder / "MRD" / "Orvanta";
    LogRecorder log;
};

// The order of the getters matters: each of the first four adds its own missing key to
// orv_config.json, and the text is compared after port, after timeout and after both log levels.
// Keys come out sorted by name, not in the order they were added. The getters after that find
// nothing, return disabled or empty results and create no further file.
TEST_F(VekRegistryTest, DefaultsAreWrittenOnFirstRead)
{
    const VekRegistry store = registry();
    EXPECT_TRUE(treeOf(data).empty());  // construction writes nothing
    EXPECT_EQ(store.getPort(), 10443u);
    EXPECT_EQ(settings(), R"({"port":10443})");
    EXPECT_EQ(store.getTimeout(), 60u);
    EXPECT_EQ(settings(), R"({"port":10443,"timeout":60})");
    EXPECT_EQ(store.getLogLevel(), logging::info);
    EXPECT_EQ(store.getLogExposeLevel(), orv::vek::log::expose_protected);
    EXPECT_EQ(settings(), R"({"log_expose_level":"protected","log_level":"info","port":10443,"timeout":60})");
    EXPECT_FALSE(store.getSharedModeConfig().enabled);
    EXPECT_TRUE(store.getPluginFileInfos().empty());
    EXPECT_FALSE(store.getDsPublicKey());
    EXPECT_FALSE(store.getConfig().getConsentConfig().enabled);
    EXPECT_EQ(treeOf(data), std::vector<std::string>{"orv_config.json"});
}

// The value comes from construction time, but whether the key exists is decided by the file at the
// moment of the call. With 12345 loaded and 999 written later, getPort still gives 12345; once the
// key is gone from the file, it gives 10443 and writes that back.
TEST_F(VekRegistryTest, ValuesAreReadOnceButTheKeyIsLookedUpEachTime)
{
    writeSettings(R"({"port": 12345, "timeout": 5, "log_level": "debug", "other": [1, 2]})");
    const VekRegistry store = registry();
    writeSettings(R"({"port": 999, "timeout": 5, "log_level": "error", "other": [1, 2]})");
    EXPECT_EQ(store.getPort(), 12345u);
    EXPECT_EQ(store.getLogLevel(), logging::debug);
    writeSettings(R"({"timeout": 5, "other": [1, 2]})");
    EXPECT_EQ(store.getPort(), 10443u);
    EXPECT_EQ(store.getTimeout(), 5u);
    // Writing the default back keeps the unrelated "other" member and the timeout of 5. The log
    // level is absent because its getter was not called after the key disappeared.
    EXPECT_EQ(settings(), R"({"other":[1,2],"port":10443,"timeout":5})");
}

// Words are matched without regard to case, and unknown words fall back to full for the level and
// protected for the exposure.
TEST_F(VekRegistryTest, LevelWords)
{
    const struct {
        const char* level;
        const char* expose;
        logging::log_level_t levelValue;
        orv::vek::log::log_expose_level_t exposeValue;
    } cases[] = {
        {"DEBUG", "Public", logging::debug, orv::vek::log::expose_public},
        {"Warning", "PRIVATE", logging::warning, orv::vek::log::expose_private},
        {"full", "protected", logging::full, orv::vek::log::expose_protected},
        {"verbose", "secret", logging::full, orv::vek::log::expose_protected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        // The pieces join to a complete object; the first case gives
        // {"log_level":"DEBUG","log_expose_level":"Public"}.
        writeSettings(std::string(R"({"log_level":")") + c.level + R"(","log_expose_level":")" + c.expose + "\"}");
        const VekRegistry store = registry();
        EXPECT_EQ(store.getLogLevel(), c.levelValue);
        EXPECT_EQ(store.getLogExposeLevel(), c.exposeValue);
    }

    const char* words[] = {"error", "warning", "notify", "info", "debug", "full"};
    // The words are indexed by the numeric value of the level, from error at 0 to full at 5, so
    // reordering the enumeration breaks this loop. The exposure loop below relies on private,
    // protected and public being 0, 1 and 2 in the same way.
    for (int level = 0; level <= 5; ++level) {
        EXPECT_EQ(orv::vek::log_level_to_string(static_cast<logging::log_level_t>(level)), words[level]);
        EXPECT_EQ(orv::vek::log_level_from_string(words[level]), level);
    }
    const char* exposeWords[] = {"private", "protected", "public"};
    for (int level = 0; level <= 2; ++level) {
        EXPECT_EQ(orv::vek::log_expose_level_to_string(static_cast<orv::vek::log::log_expose_level_t>(level)),
                  exposeWords[level]);
    }
    // The first number past the last level, 6 here and 3 for the exposure, must raise instead of
    // giving some word.
    EXPECT_EQ(messageOf<framework::InvalidArgumentException>(
                  [] { orv::vek::log_level_to_string(static_cast<logging::log_level_t>(6)); }),
              "Invalid log level");
    EXPECT_EQ(messageOf<framework::InvalidArgumentException>(
                  [] { orv::vek::log_expose_level_to_string(static_cast<orv::vek::log::log_expose_level_t>(3)); }),
              "Invalid log expose level");
}

// A key of the wrong type counts as present, so its getter returns the default without repairing
// the file. Sections differ in how much they lose: a missing "enabled" discards a whole citrix
// section, while other missing members are filled in one by one.
TEST_F(VekRegistryTest, SectionsAndValuesOfTheWrongFormTakeTheirDefaults)
{
    writeSettings(R"({"port":"10444","timeout":-1,"citrix":{"register_interval":10},)"
                  R"("consent":{"enabled":true,"containers":["beid","ALL"]},)"
                  R"("network":{"access_control_allow_origin":"https://app.example","cache_control":""}})");
    const VekRegistry store = registry();
    const auto shared = store.getSharedModeConfig();
    EXPECT_FALSE(shared.enabled);
    // The file says 10, but the section has no "enabled", so its interval is dropped as well and
    // the default of 30 applies.
    EXPECT_EQ(shared.register_interval, 30u);
    EXPECT_EQ(shared.inactive_counter, 3u);
    EXPECT_TRUE(log.contains(logging::warning, "web::json::json_exception"));
    // Present keys keep the default read at construction, and the file is not touched.
    EXPECT_EQ(store.getPort(), 10443u);
    EXPECT_EQ(store.getTimeout(), 60u);
    EXPECT_NE(settings().find(R"("port":"10444")"), std::string::npos);

    const auto& consent = store.getConfig().getConsentConfig();
    EXPECT_TRUE(consent.enabled);
    EXPECT_EQ(consent.containers, (std::vector<std::string>{"beid", "ALL"}));
    EXPECT_EQ(store.getConfig().getNetworkConfig().access_control_allow_origin, "https://app.example");
    // An empty string that is present is kept as a value; only the absent credentials member below
    // takes its default.
    EXPECT_EQ(store.getConfig().getNetworkConfig().cache_control, "");
    EXPECT_EQ(store.getConfig().getNetworkConfig().access_control_allow_credentials, "true");

    // The opposite case: with "enabled" present, the 7 is taken and only the missing interval
    // becomes 30. A consent section without "enabled" stays disabled even though it lists a
    // container.
    writeSettings(R"({"citrix":{"enabled":true,"inactive_counter":7},"consent":{"containers":["x"]}})");
    const VekRegistry other = registry();
    EXPECT_TRUE(other.getSharedModeConfig().enabled);
    EXPECT_EQ(other.getSharedModeConfig().register_interval, 30u);
    EXPECT_EQ(other.getSharedModeConfig().inactive_counter, 7u);
    EXPECT_FALSE(other.getConfig().getConsentConfig().enabled);
}

// Covers text that breaks off in the middle and valid JSON whose root is an array. Getters
// normally write missing defaults, but here that would destroy what the user could still repair,
// so they return defaults and leave the text as it was.
TEST_F(VekRegistryTest, ADamagedSettingsFileIsKept)
{
    for (const std::string& damaged : {std::string(R"({"port": 12345, "timeout": )"), std::string("[1, 2]")}) {
        SCOPED_TRACE(damaged);
        writeSettings(damaged);
        const VekRegistry store = registry();
        EXPECT_EQ(store.getPort(), 10443u);
        EXPECT_EQ(store.getLogLevel(), logging::info);
        EXPECT_EQ(settings(), damaged);
    }
    EXPECT_TRUE(log.contains(logging::warning, "web::json::json_exception"));
}

TEST_F(VekRegistryTest, ContainerRecordsRoundTripThroughTheChecksummedFile)
{
    const std::vector<PluginFileInfo> records = {
        {(data / "plugins/beid/1.2.5/beid.so").string(), "ab12", orv::vek::plugin::INSTALLED},
        {(data / "plugins/filex/2.0.0/filex.so").string(), "CD34", orv::vek::plugin::DOWNLOAD_ERROR},
    };
    // Writing and reading use separate registries, so the equal lists below must have travelled
    // through the file.
    registry().storePluginFileInfos(records);
    const std::string text = readFile(data / "orv.json");
    EXPECT_EQ(text.rfind(R"({"checksum":")", 0), 0u) << text;
    EXPECT_NE(text.find(R"("config":{"containers":[{"hash":"ab12","path":")"), std::string::npos) << text;
    EXPECT_EQ(registry().getPluginFileInfos(), records);

    // Reformatted and reordered by hand, the content still verifies.
    value document = info();
    const std::string pretty = "{\n  \"config\" : " + document.at("config").serialize() + ",\n  \"checksum\" : \"" +
                               document.at("checksum").as_string() + "\"\n}\n";
    // Adds a space and a line break around each comma and puts "config" ahead of "checksum". The
    // checksum must therefore cover the parsed content, not the bytes of the file.
    writeFile(data / "orv.json", boost::replace_all_copy(pretty, ",", " ,\n "));
    EXPECT_EQ(registry().getPluginFileInfos(), records);

    // Other members of "config" stay when the list is rewritten.
    value content = document.at("config");
    content["keep"] = value::string("me");
    // The changed content is written with a fresh checksum, since editing the file text alone
    // would make the next store fail.
    orv::vek::config::ChecksummedJson::writeFile((data / "orv.json").string(), "config", content);
    // The new list replaces the old one, so the second record disappears while "keep" stays.
    registry().storePluginFileInfos({records[0]});
    EXPECT_EQ(info().at("config").at("keep").as_string(), "me");
    EXPECT_EQ(registry().getPluginFileInfos(), std::vector<PluginFileInfo>{records[0]});
}

// The first record lacks its status and is skipped on its own; the complete record after it is
// still returned.
TEST_F(VekRegistryTest, RecordsWithoutAMemberAreDropped)
{
    value content = value::parse(R"({"containers":[{"hash":"ab","path":"/p/a/1/x.so"},)"
                                 R"({"hash":"cd","path":"/p/b/1/y.so","status":"installed"}]})");
    orv::vek::config::ChecksummedJson::writeFile((data / "orv.json").string(), "config", content);
    EXPECT_EQ(registry().getPluginFileInfos(),
              std::vector<PluginFileInfo>{PluginFileInfo("/p/b/1/y.so", "cd", orv::vek::plugin::INSTALLED)});
}

// Tries a changed hash, a shortened checksum and a lengthened one. The last two guard the
// comparison of lengths: checking only the bytes both values share would accept them.
TEST_F(VekRegistryTest, ATamperedContainerFileIsRefused)
{
    const std::vector<PluginFileInfo> records = {{"/p/beid/1.0/beid.so", "ab", orv::vek::plugin::INSTALLED}};
    registry().storePluginFileInfos(records);
    const value document = info();
    const std::string checksum = document.at("checksum").as_string();
    const auto mac = framework::memory::ByteBuffer::fromBase64String(checksum);

    // The quotes in the pattern limit the change to the hash value, so the path and the checksum
    // text stay as they were.
    const std::string changed = boost::replace_all_copy(readFile(data / "orv.json"), "\"ab\"", "\"ee\"");
    framework::memory::ByteBuffer shorter = mac;
    shorter.shrink(1);
    framework::memory::ByteBuffer longer = mac;
    longer.append(0);
    const std::string text = readFile(data / "orv.json");
    for (const std::string& tampered : {changed, boost::replace_all_copy(text, checksum, shorter.toBase64String()),
                                        boost::replace_all_copy(text, checksum, longer.toBase64String())}) {
        writeFile(data / "orv.json", tampered);
        const VekRegistry store = registry();
        EXPECT_TRUE(store.getPluginFileInfos().empty());
        // Storing also refuses a file that fails verification, because writing would give tampered
        // content a valid checksum. The refused list must not stay in memory either, and the file
        // must remain unchanged.
        EXPECT_EQ(messageOf<orv::vek::VekConfigurationException>([&] { store.storePluginFileInfos(records); }),
                  "Invalid checksum on the configuration file");
        EXPECT_TRUE(store.getPluginFileInfos().empty());
        EXPECT_EQ(readFile(data / "orv.json"), tampered);
    }
    EXPECT_TRUE(log.contains(logging::warning, "orv::vek::VekConfigurationException: Invalid checksum on the configuration file"));
}

// The empty name stands for certificate.crt and any other name used here for a file of that name
// with .crt added. The first registry ends with its block, so the later lookups start from what is
// on disk.
TEST_F(VekRegistryTest, AdministrationKeysAreStoredListedAndRemoved)
{
    const auto defaultKey = make_key();
    const auto namedKey = make_key();
    {
        const VekRegistry store = registry();
        store.storeDsPublicKey("", defaultKey);
        store.storeDsPublicKey("ns42", namedKey);
        ASSERT_TRUE(store.getDsPublicKey());
        EXPECT_EQ(pem_of(*store.getDsPublicKey()), pem_of(defaultKey));
    }
    EXPECT_EQ(readFile(data / "certificate.crt"), pem_of(defaultKey));
    EXPECT_EQ(readFile(data / "ns42.crt"), pem_of(namedKey));

    // The service certificate, a file that holds no key, keys below and in capitals.
    writeFile(data / "orvanta.crt", pem_of(namedKey));
    writeFile(data / "broken.crt", "not a key");
    fs::create_directories(data / "old");
    writeFile(data / "old" / "UPPER.CRT", pem_of(namedKey));
    writeFile(data / "notes.txt", pem_of(namedKey));

    const VekRegistry store = registry();
    ASSERT_TRUE(store.getDsPublicKey());
    EXPECT_EQ(pem_of(*store.getDsPublicKey("")), pem_of(defaultKey));
    ASSERT_TRUE(store.getDsPublicKey("ns42"));
    EXPECT_EQ(pem_of(*store.getDsPublicKey("ns42")), pem_of(namedKey));
    EXPECT_FALSE(store.getDsPublicKey("missing"));
    EXPECT_FALSE(store.getDsPublicKey("broken"));

    std::vector<std::string> listed;
    for (const auto& [name, key] : store.getDsPublicKeys()) {
        listed.push_back(name);
    }
    std::sort(listed.begin(), listed.end());
    // The listing descends into subfolders and accepts the extension in capitals. It leaves out
    // orvanta.crt although that file holds a valid key, notes.txt for its extension, and
    // broken.crt, which only causes a warning. Sorting makes the comparison independent of the
    // order in which files are found.
    EXPECT_EQ(listed, (std::vector<std::string>{"UPPER", "certificate", "ns42"}));
    EXPECT_TRUE(log.contains(logging::warning, "Failed to parse the DS public key at \"" + (data / "broken.crt").string()));

    store.removeDsPublicKey("ns42");
    EXPECT_FALSE(fs::exists(data / "ns42.crt"));
    store.removeDsPublicKey();
    EXPECT_FALSE(store.getDsPublicKey());
    EXPECT_FALSE(fs::exists(data / "certificate.crt"));
    // Writes the same file as storing under the empty name, which is why removing "" takes it away
    // again.
    store.setDefaultDsPublicKey(namedKey);
    EXPECT_EQ(readFile(data / "certificate.crt"), pem_of(namedKey));
    store.removeDsPublicKey("");
    EXPECT_FALSE(store.getDsPublicKey());
}

// Names with a slash, backslash or colon, the two dot names and the reserved "orvanta" are refused
// quietly: lookup returns nothing, and store and remove do nothing. Both "../outside" and
// "../../MRD/outside" would lead from the data folder to the real key in outside.crt, so following
// either would be noticed.
TEST_F(VekRegistryTest, KeyNamesAreConfinedToPlainNames)
{
    const auto key = make_key();
    writeFile(folder / "MRD" / "outside.crt", pem_of(key));
    writeFile(data / "orvanta.crt", "the service certificate");
    const auto before = treeOf(folder.path());
    const VekRegistry store = registry();
    for (const char* name : {"../outside", "../../MRD/outside", "a/b", "a\\b", "c:x", ".", "..", "orvanta"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(store.getDsPublicKey(name));
        store.storeDsPublicKey(name, key);
        store.removeDsPublicKey(name);
    }
    EXPECT_EQ(treeOf(folder.path()), before);
    // The tree comparison covers names only, so an overwritten file would pass it; the contents
    // need their own check.
    EXPECT_EQ(readFile(data / "orvanta.crt"), "the service certificate");
    EXPECT_EQ(readFile(folder / "MRD" / "outside.crt"), pem_of(key));
}

TEST_F(VekRegistryTest, CopiesShareOneStateAcrossThreads)
{
    const VekRegistry store = registry();
    const VekRegistry copy = store;  // NOLINT: the copy is the point
    // Stored through the copy and read through the original, which works only if both refer to the
    // same state. These infos stay in memory, so orv.json is not created.
    copy.storeWebSocketInfos({{"printer", 8080}});
    ASSERT_EQ(store.getWebSocketInfos().size(), 1u);
    EXPECT_EQ(store.getWebSocketInfos()[0].name, "printer");
    EXPECT_EQ(store.getWebSocketInfos()[0].port, 8080);
    EXPECT_FALSE(fs::exists(data / "orv.json"));

    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        // The thread number is captured by value because the loop goes on changing it while the
        // threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                // Six threads store 20 times each, and each store replaces the whole list, so one
                // record remains after 120 stores, whichever thread comes last. The two reads run
                // against these writes on the shared state.
                copy.storePluginFileInfos({{"/p/c" + std::to_string(t) + "/1.0/x.so", "ab", orv::vek::plugin::INIT}});
                store.getPort();
                store.getPluginFileInfos();
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // The file holds the last list stored, and it verifies.
    EXPECT_EQ(registry().getPluginFileInfos(), store.getPluginFileInfos());
    EXPECT_EQ(store.getPluginFileInfos().size(), 1u);
}

}  // namespace
