/*
 * Exercises the stored mapping from application, entity and type to a root folder, through the
 * JSON file that holds it. Changes read the file, alter it and write it back under a keyed
 * checksum, and lookups read it again. The tests tell two kinds of bad file apart: a checksum that
 * does not match stops reads and changes alike, while a file that cannot be understood reads as
 * empty and is kept aside at the next change. Expected checksums are computed here with the key
 * that the mapping gets from the environment.
 */
#include "vek/filex/FileExchangeMapping.hpp"

#include "vek/VekException.hpp"
#include "vek/config/VekConfig.hpp"
#include "support/ExceptionMessage.hpp"
#include "support/LogRecorder.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempFolder.hpp"
#include "support/TestCrypto.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace orv::vek::filex;
using orv::test::LogRecorder;
using orv::test::messageOf;
using orv::test::readFile;
using orv::test::ScopedEnvironment;

// Used twice, in the environment variable set by the fixture and in checksum_of; with two
// different keys the expected checksums would not match.
const char* const test_key = "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF";

std::string checksum_of(const std::string& text) { return orv::test::hmacSha256Base64(test_key, text); }

// The order of the members matters, as they are built from top to bottom: the folder comes first
// because the next ones use its path, and both environment variables are set before the mapping is
// built. Destruction runs the other way, so the folder goes last.
class FileExchangeMappingTest : public ::testing::Test {
protected:
    orv::test::TempFolder folder;
    ScopedEnvironment key{"ORV_INTEGRITY_KEY", std::string(test_key)};
    ScopedEnvironment configHome{"XDG_CONFIG_HOME", (folder / "config").string()};
    orv::vek::config::VekConfig config{"https://localhost", 10443, 30, "uid", (folder / "data").string(), ""};
    FileExchangeMapping mapping{config};
    // The service (root) keeps the mapping in its data folder, a user's process in the user's.
    fs::path file = geteuid() == 0 ? folder / "data" / "file_exchange.json"
                                   : folder / "config" / "MRD" / "Orvanta" / "file_exchange.json";

    FileExchangeEntity record(const std::string& entity, const std::string& type, const std::string& root = "/srv/r")
    {
        return {entity, type, root, type_status_t::mapped};
    }
};

TEST_F(FileExchangeMappingTest, FirstChangeWritesACompactSortedChecksummedFile)
{
    // No file has been written yet, which counts as having no map and not as an error.
    EXPECT_FALSE(mapping.findMap("Shop"));
    mapping.addEntityType("Shop", record("Docs", "Invoices", "/home/zoë/Rechnungen"));

    EXPECT_EQ(fs::path(mapping.path().string()), file);
    // The bytes are pinned because the checksum is taken over this text: no spaces, keys in
    // alphabetical order, and the ë written as it is, not as an escape. Another order or spacing
    // would give another checksum.
    const std::string config =
        R"([{"app_id":"Shop","entities":[{"entity":"Docs","root":"/home/zoë/Rechnungen","status":"mapped","type":"Invoices"}]}])";
    EXPECT_EQ(readFile(file), R"({"checksum":")" + checksum_of(config) + R"(","config":)" + config + "}");
}

TEST_F(FileExchangeMappingTest, LookupsIgnoreCaseAndKeepTheStoredCase)
{
    // "Shop" and "shop" are one application and "Docs" and "docs" one entity, so these three calls
    // leave two applications, the first with one entity holding two types. The third record
    // differs in its root, which shows below that a lookup stays within its application.
    mapping.addEntityType("Shop", record("Docs", "Invoices"));
    mapping.addEntityType("shop", record("docs", "Orders"));
    mapping.addEntityType("Other", record("Docs", "Invoices", "/srv/other"));

    const auto found = mapping.findEntityType("SHOP", "docs", "INVOICES");
    EXPECT_EQ(found.entity, "Docs");
    EXPECT_EQ(found.type, "Invoices");
    EXPECT_EQ(found.root, "/srv/r");
    EXPECT_EQ(mapping.findEntityTypes("Shop", "DOCS").size(), 2u);
    EXPECT_EQ(mapping.loadMapping().size(), 2u);
    EXPECT_TRUE(mapping.entityExists("shop", "docs"));
    EXPECT_FALSE(mapping.entityExists("shop", "photos"));
    EXPECT_FALSE(mapping.findType("shop", "docs", "photos"));
}

TEST_F(FileExchangeMappingTest, AbsentEntityOrTypeIsLoggedAndRaised)
{
    LogRecorder log;
    // Nothing is stored at this point, so even an unknown application is reported as a missing
    // entity. Once the entity exists, the same kind of call reports the type instead.
    EXPECT_EQ(messageOf<orv::vek::VekIoEntityNotFoundException>([&] { mapping.findEntityType("Shop", "Docs", "x"); }),
              "Entity not found");
    EXPECT_TRUE(log.contains(framework::logging::error, "Entity Docs does not exist"));
    mapping.addEntityType("Shop", record("Docs", "Invoices"));
    EXPECT_EQ(messageOf<orv::vek::VekIoTypeNotFoundException>([&] { mapping.findEntityType("Shop", "Docs", "Orders"); }),
              "Type not found");
    EXPECT_TRUE(log.contains(framework::logging::error, "Type Orders does not exist"));
}

TEST_F(FileExchangeMappingTest, ReAddingReplacesTheRootOnly)
{
    mapping.addEntityType("Shop", record("Docs", "Invoices", "/srv/first"));
    // The second call matches the first despite its case. It hands over the status unmapped as
    // well, but the stored status, entity and type stay as they were and only the root moves.
    mapping.addEntityType("Shop", {"DOCS", "invoices", "/srv/second", type_status_t::unmapped});

    const auto records = mapping.findEntityTypes("Shop", "Docs");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].entity, "Docs");
    EXPECT_EQ(records[0].type, "Invoices");
    EXPECT_EQ(records[0].root, "/srv/second");
    EXPECT_EQ(records[0].status, type_status_t::mapped);
}

TEST_F(FileExchangeMappingTest, UpdateAndRemoveChangeOnlyWhatExists)
{
    // With nothing stored, both calls return quietly and do not even create the file.
    mapping.updateEntityType("Shop", record("Docs", "Invoices"));
    mapping.removeEntityType("Shop", "Docs", "Invoices");
    EXPECT_FALSE(fs::exists(file));

    mapping.addEntityType("Shop", record("Docs", "Invoices"));
    mapping.updateEntityType("Shop", record("docs", "INVOICES", "/srv/moved"));
    EXPECT_EQ(mapping.findEntityType("Shop", "Docs", "Invoices").root, "/srv/moved");

    mapping.removeEntityType("SHOP", "docs", "invoices");
    // Removing the last type takes the entity with it, but the application stays with an empty
    // list.
    EXPECT_NE(readFile(file).find(R"("config":[{"app_id":"Shop","entities":[]}])"), std::string::npos);
    EXPECT_FALSE(mapping.entityExists("Shop", "Docs"));
}

TEST_F(FileExchangeMappingTest, OneChangedCharacterFailsEveryOperation)
{
    mapping.addEntityType("Shop", record("Docs", "Invoices"));
    std::string text = readFile(file);
    // "Invoices" becomes "Jnvoices", which is still well-formed JSON of the right shape, so only
    // the checksum can show the change.
    text.replace(text.find("Invoices"), 1, "J");
    orv::test::writeFile(file, text);

    const auto expectInvalid = [](const std::function<void()>& call) {
        EXPECT_EQ(messageOf<orv::vek::VekConfigurationException>(call), "Invalid checksum in the file exchange file");
    };
    expectInvalid([&] { mapping.findMap("Shop"); });
    expectInvalid([&] { mapping.addEntityType("Shop", record("Docs", "Orders")); });
    // The altered spelling is used on purpose: it is what the file now holds, so without the check
    // the removal would find its record and rewrite the file.
    expectInvalid([&] { mapping.removeEntityType("Shop", "Docs", "Jnvoices"); });
    // A refused operation leaves the bytes as they were, and nothing is signed anew over the
    // changed text.
    EXPECT_EQ(readFile(file), text);

    // A checksum that is not even Base64 is no better.
    text.replace(text.find(R"("checksum":")") + 12, 1, "!");
    // The text searched for is 12 characters long, so the exclamation mark replaces the first
    // character of the checksum itself.
    orv::test::writeFile(file, text);
    expectInvalid([&] { mapping.findMap("Shop"); });
}

// A damaged file reads as empty, and its bytes go aside before the next change replaces it.
TEST_F(FileExchangeMappingTest, DamagedFileIsReadAsEmptyAndKeptAsideAtTheNextChange)
{
    // Three kinds of damage: no JSON at all, no checksum, and a matching checksum over a config
    // that is an object where an array belongs. The last one shows that a right checksum alone is
    // not enough.
    for (const std::string& damaged : {std::string("{not json"), std::string(R"({"config":[]})"),
                                      R"({"checksum":")" + checksum_of(R"({"app_id":1})") + R"(","config":{"app_id":1}})"}) {
        // Starting from an empty folder keeps copies from an earlier round out of the count below.
        fs::remove_all(file.parent_path());
        fs::create_directories(file.parent_path());
        orv::test::writeFile(file, damaged);

        EXPECT_FALSE(mapping.findMap("Shop")) << damaged;
        // Reading must not touch the damaged file; only the change that follows moves it aside.
        EXPECT_EQ(readFile(file), damaged);
        mapping.addEntityType("Shop", record("Docs", "Invoices"));

        EXPECT_EQ(mapping.findEntityTypes("Shop", "Docs").size(), 1u) << damaged;
        std::vector<fs::path> aside;
        for (const auto& entry : fs::directory_iterator(file.parent_path())) {
            // A search backwards from position 0 can match only at the start, so this is a prefix
            // test. What follows the prefix is not fixed, hence the walk through the folder.
            if (entry.path().filename().string().rfind("file_exchange.json.damaged-", 0) == 0) {
                aside.push_back(entry.path());
            }
        }
        ASSERT_EQ(aside.size(), 1u) << damaged;
        EXPECT_EQ(readFile(aside[0]), damaged);
    }
}

TEST_F(FileExchangeMappingTest, ConcurrentAddsAreAllKept)
{
    constexpr int writers = 16;
    std::vector<std::thread> threads;
    for (int i = 0; i < writers; ++i) {
        // Each thread works on its own copy of the mapping, so a lock private to one object would
        // not help. Reading, changing and writing must be one step across copies: if two writers
        // both read 3 types and each wrote 4, one addition would be lost. The number i is captured
        // by value because the loop goes on changing it.
        threads.emplace_back([this, i] { FileExchangeMapping(mapping).addEntityType("Shop", record("Docs", "t" + std::to_string(i))); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mapping.findEntityTypes("Shop", "Docs").size(), static_cast<std::size_t>(writers));
}

TEST_F(FileExchangeMappingTest, UnwritableFolderGivesNoWriteAccess)
{
    // A file where the folder would be: nobody, root included, can write below it.
    orv::test::writeFile(folder / "blocked", "");
    // Set before the mapping is built, together with the data folder below, so that the chosen
    // place lies under the blocked file for root and for other users alike.
    ScopedEnvironment blockedHome{"XDG_CONFIG_HOME", (folder / "blocked").string()};
    const orv::vek::config::VekConfig blocked{"https://localhost", 10443, 30, "uid", (folder / "blocked" / "data").string(), ""};
    FileExchangeMapping unwritable{blocked};

    LogRecorder log;
    EXPECT_EQ(messageOf<orv::vek::VekIoNoWriteAccessException>(
                  [&] { unwritable.addEntityType("Shop", record("Docs", "Invoices")); }),
              "No access to write the file exchange file");
    // The log line goes on with a quoted detail after the common text, while the exception carries
    // only the short message.
    EXPECT_FALSE(log.linesStartingWith("No access to write the file exchange file to \"").empty());
}

TEST_F(FileExchangeMappingTest, FolderDialogAnswerMapsTheTypeAndNoAnswerChangesNothing)
{
    // The dialog is passed in as a function, so the test can answer in the user's place.
    EXPECT_EQ(messageOf<orv::vek::VekIoNotificationException>(
                  [&] { mapping.createMappingWithFolderDialog("Shop", "Docs", "Invoices", [] { return std::string(); }); }),
              "No path selected by the user");
    EXPECT_FALSE(fs::exists(file));

    // The returned record and the stored one are both checked, since the caller may use the first
    // without another lookup.
    const auto made = mapping.createMappingWithFolderDialog("Shop", "Docs", "Invoices", [] { return std::string("/srv/picked"); });
    EXPECT_EQ(made.root, "/srv/picked");
    EXPECT_EQ(made.status, type_status_t::mapped);
    EXPECT_EQ(mapping.findEntityType("Shop", "Docs", "Invoices").root, "/srv/picked");
}

}  // namespace
