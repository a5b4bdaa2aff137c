/*
 * Calls the helper functions of the file-exchange container directly, without a running service:
 * the app id from request headers, the listing of a folder, and the enabled containers from
 * containers.json. Inputs are built in memory or in a temporary folder. Several failures give an
 * empty result instead of an exception, so those tests also look for the log line, and the
 * LogRecorder has to exist before the call that writes it.
 */
#include "vek/plugin/filex/VekFileExchangeUtilities.hpp"

#include "vek/VekException.hpp"
#include "vek/config/VekConfig.hpp"
#include "support/LogRecorder.hpp"
#include "support/TempFolder.hpp"

#include <cpprest/json.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

namespace fs = std::filesystem;
using orv::vek::plugin::filex::FileExchangeUtilities;

TEST(FileExchangeUtilities, AppIdIsTheHostOfTheOrigin)
{
    const struct {
        const char* header;
        const char* value;
        const char* appId;
    } cases[] = {
        {"Origin", "https://shop.example:8443", "shop.example"},
        {"Origin", "http://shop.example", "shop.example"},
        {"Referer", "https://Shop.Example/page?q=1", "shop.example"},
    };
    for (const auto& c : cases) {
        web::http::http_headers headers;
        headers.add(c.header, c.value);
        EXPECT_EQ(FileExchangeUtilities::getAppId(headers), c.appId) << c.value;
    }
    EXPECT_THROW(FileExchangeUtilities::getAppId({}), orv::vek::VekHttpHeaderOriginRefererMissingException);
}

TEST(FileExchangeUtilities, ListingSkipsDotAndTildeNamesAndDoesNotRecurse)
{
    orv::test::TempFolder folder;
    for (const char* name : {"a.txt", "~lock", ".hidden"}) {
        orv::test::writeFile(folder / name, "");
    }
    fs::create_directories(folder / "b" / "inner");
    auto listed = FileExchangeUtilities::listFilesInDir(folder.path().string());
    // Directory iteration has no fixed order, so the result is sorted before it is compared by
    // index.
    std::sort(listed.begin(), listed.end());
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0], (folder / "a.txt").string());
    EXPECT_EQ(listed[1], (folder / "b").string());

    const auto infos = FileExchangeUtilities::listFilesInDir("Docs", "Invoices", folder.path().string());
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0].entity, "Docs");

    orv::test::LogRecorder log;
    // A file and a missing path both count as an empty folder; neither throws.
    EXPECT_TRUE(FileExchangeUtilities::listFilesInDir((folder / "a.txt").string()).empty());
    EXPECT_TRUE(FileExchangeUtilities::listFilesInDir((folder / "missing").string()).empty());
    EXPECT_FALSE(log.linesStartingWith("Folder \"").empty());
}

TEST(FileExchangeUtilities, EnabledContainers)
{
    orv::test::TempFolder data;
    const orv::vek::config::VekConfig config{"https://localhost", 10443, 30, "uid", data.path().string(), ""};
    orv::test::LogRecorder log;
    EXPECT_TRUE(FileExchangeUtilities::getEnabledContainers(config).empty());
    EXPECT_FALSE(log.linesStartingWith("The containers config file not found at \"").empty());

    orv::test::writeFile(data / "containers.json", R"(["file-exchange","beid"])");
    EXPECT_EQ(FileExchangeUtilities::getEnabledContainers(config), (std::vector<std::string>{"file-exchange", "beid"}));
    orv::test::writeFile(data / "containers.json", R"({"a":"b"})");
    EXPECT_TRUE(FileExchangeUtilities::getEnabledContainers(config).empty());
    EXPECT_FALSE(log.linesStartingWith("Invalid JSON in the containers config file at \"").empty());
    // Unlike the object above, which is logged and gives an empty list, an array with a non-string
    // and text that does not parse reach the caller as exceptions.
    for (const char* bad : {"[1]", "not json"}) {
        orv::test::writeFile(data / "containers.json", bad);
        EXPECT_THROW(FileExchangeUtilities::getEnabledContainers(config), web::json::json_exception) << bad;
    }
}

}  // namespace
