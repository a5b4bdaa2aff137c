// The known-card list update on the running service, run from a copy of the program in a
// temporary folder so that the list replaced is the one beside that copy.
#include "vek/plugin/admin/AdminRig.hpp"

#include "support/PcscRig.hpp"
#include "support/ScriptedCard.hpp"
#include "support/TempFolder.hpp"
#include "support/VirtualCard.hpp"
#include "support/WaitUntil.hpp"
#include "vek/reader/ReaderId.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

namespace fs = std::filesystem;
using orv::test::AdminRig;

// The same thirteen bytes as the first line of both lists below, there written with spaces. Only
// the description differs between the lists, so the text shown for this card tells which list is
// in use.
constexpr char card_atr[] = "3B9813400AA503010101AD1311";
const std::string old_list = "3B 98 13 40 0A A5 03 01 01 01 AD 13 11\n\tOld card description\n";
const std::string new_list =
    "3B 98 13 40 0A A5 03 01 01 01 AD 13 11\n\tNew card description\n\n3B 67 00\n\tAnother card\n";

std::string lower_case(std::string text)
{
    // The parameter is an unsigned char because `std::tolower` is undefined for negative values,
    // which a plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The program copied into a folder of the test, with its own known-card list beside it.
fs::path copy_program(const orv::test::TempFolder& folder)
{
    // The copy keeps the permissions of the original, so it can be run. The list is written
    // through a temporary stream that closes at the end of its statement, so the file is complete
    // before the path is returned and the service can start.
    const fs::path program = folder.path() / "vek-service";
    fs::copy_file(ORV_VEK_SERVICE_PATH, program);
    std::ofstream(folder.path() / "smartcard_list.txt") << old_list;
    return program;
}

class AtrUpdateTest : public ::testing::Test {
protected:
    fs::path list() const { return programFolder_.path() / "smartcard_list.txt"; }
    std::string body(const std::string& hash, const std::string& path) const
    {
        return R"({"hash":")" + hash + R"(","storagePath":")" + rig.url(path) + R"("})";
    }
    orv::test::HttpsReply post(const std::string& hash, const std::string& path) const
    {
        return rig.call("POST", "/v2/admin/atr", body(hash, path), rig.token());
    }
    // Nothing but the program and its list in the folder: no download left behind.
    std::size_t folderEntries() const
    {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(programFolder_.path()), fs::directory_iterator()));
    }

    // Must stay declared before `rig`: the rig's initializer copies the program into this folder,
    // and the reverse order of destruction ends the rig before the folder goes.
    orv::test::TempFolder programFolder_;
    AdminRig rig{copy_program(programFolder_).string()};
};

TEST_F(AtrUpdateTest, ANewListReplacesTheOldOneWhichIsNeverMissingAndItsDescriptionIsListed)
{
    orv::test::PcscRig pcsc;
    orv::test::VirtualCard card(
        std::make_shared<orv::test::ScriptedCard>(framework::memory::ByteBuffer::fromHexString(card_atr)));
    // The card is in the reader before the service starts, so the first GET already finds it.
    pcsc.insert(card, pcsc.reader(0));
    const std::string reader = "/v2/card-readers/" + orv::vek::reader::make_reader_id(pcsc.reader(0).name);
    rig.serveFile("/cards.txt", new_list);
    rig.start();
    const auto before = rig.call("GET", reader);
    ASSERT_EQ(before.status, 200) << before.body;
    EXPECT_NE(before.body.find("Old card description"), std::string::npos) << before.body;

    std::atomic<bool> missing{false};
    std::atomic<bool> done{false};
    // Looks for the list without pause from before the request until the new content is seen.
    // `missing` stays true once set, so a single gap is enough to fail the test. Both flags are
    // atomic because two threads use them.
    std::thread watcher([&] {
        while (!done) {
            missing = missing || !fs::exists(list());
        }
    });
    // The reply is kept and checked only after the join. A failing ASSERT leaves the function at
    // once, and destroying a thread that is still joinable ends the whole test program.
    const auto reply = post(AdminRig::sha256(new_list), "/cards.txt");
    const bool replaced = orv::test::waitUntil([&] { return orv::test::readFile(list()) == new_list; });
    done = true;
    watcher.join();
    ASSERT_EQ(reply.status, 200) << reply.body;
    ASSERT_TRUE(replaced) << rig.service.log();
    EXPECT_FALSE(missing);
    EXPECT_TRUE(rig.service.waitForLog("Starting download of atr list from " + rig.url("/cards.txt")));
    // Two entries are the program and its list; a third would be a leftover of the download.
    EXPECT_EQ(folderEntries(), 2u);
    // The card-readers plug-in was made anew with the new list.
    EXPECT_TRUE(orv::test::waitUntil([&] {
        // Polled, because the new file can be in place before the plug-in that reads it answers.
        return rig.call("GET", reader).body.find("New card description") != std::string::npos;
    })) << rig.call("GET", reader).body;
}

TEST_F(AtrUpdateTest, TheInstalledHashDownloadsNothing)
{
    rig.start();
    // The hash is tried in the helper's own spelling and in lower case, so the comparison must
    // ignore case. Nothing is served at /cards.txt; the empty request list shows that the service
    // did not even ask for it.
    for (const std::string& hash : {AdminRig::sha256(old_list), lower_case(AdminRig::sha256(old_list))}) {
        ASSERT_EQ(post(hash, "/cards.txt").status, 200);
    }
    EXPECT_TRUE(rig.service.waitForLog("The latest ATR list has already been installed"));
    EXPECT_TRUE(rig.packageServer().requests().empty());
}

TEST_F(AtrUpdateTest, AWrongHashOrAnEmptyListChangesNothing)
{
    rig.serveFile("/cards.txt", new_list);
    rig.serveFile("/empty.txt", "# no entries\n");
    rig.start();
    ASSERT_EQ(post(std::string(64, 'A'), "/cards.txt").status, 200);
    EXPECT_TRUE(rig.service.waitForLog("The atr list has an incorrect hash"));
    // This hash is right for the bytes served, so the file passes the hash check and is turned
    // down for having no entries.
    ASSERT_EQ(post(AdminRig::sha256("# no entries\n"), "/empty.txt").status, 200);
    EXPECT_TRUE(rig.service.waitForLog("The new ATR list is not valid"));
    EXPECT_EQ(orv::test::readFile(list()), old_list);
    // Waits, since the rejected download may be removed only after the log line is written.
    EXPECT_TRUE(orv::test::waitUntil([&] { return folderEntries() == 2u; }));

    // Correct hash and path but no token: the request is refused before the list can change. The
    // next one has a token but lacks `storagePath`, which gives 801.
    const auto refused = rig.call("POST", "/v2/admin/atr", body(AdminRig::sha256(new_list), "/cards.txt"));
    EXPECT_EQ(refused.status, 401);
    const auto incomplete = rig.call("POST", "/v2/admin/atr", R"({"hash":"00"})", rig.token());
    EXPECT_EQ(incomplete.json().at("code").as_integer(), 801);
    EXPECT_EQ(orv::test::readFile(list()), old_list);
}

}  // namespace
