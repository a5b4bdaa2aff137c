/*
 * Writes files into a temporary folder and checks three things afterwards: the content, the
 * permission bits and the names in the folder. The listing matters as much as the content, since a
 * leftover from an unfinished write would show up as an extra name. Replacing and creating are
 * tested apart: the first takes over an existing name, the second must refuse it. The last test
 * runs a reader thread beside the writer to catch a version that is cut short or mixed.
 */
#include "framework/filesystem/AtomicFile.hpp"

#include "support/TempFolder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using framework::filesystem::createFileAtomically;
using framework::filesystem::FileExistsException;
using framework::filesystem::FileWriteException;
using framework::filesystem::writeFileAtomically;
namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& content)
{
    writeFileAtomically(path, content);
}

std::vector<std::string> names(const fs::path& folder)
{
    std::vector<std::string> result;
    for (const auto& entry : fs::directory_iterator(folder)) {
        result.push_back(entry.path().filename().string());
    }
    // A directory iterator gives its entries in no set order, so they are sorted to compare with a
    // fixed list.
    std::sort(result.begin(), result.end());
    return result;
}

mode_t modeOf(const fs::path& path)
{
    struct stat status {};
    // lstat looks at a link itself and not at its target. The mask then drops the file type and
    // keeps only the permission and special bits.
    EXPECT_EQ(::lstat(path.c_str(), &status), 0);
    return status.st_mode & 07777;
}

class AtomicFile : public ::testing::Test {
protected:
    orv::test::TempFolder folder;
};

TEST_F(AtomicFile, NewFileTakesTheUmask)
{
    // The umask belongs to the whole process, so it is put back right after the write and before
    // any check. A new file starts from 0666, and 0666 without the bits of 027 is 0640.
    const mode_t previous = ::umask(027);
    write(folder / "config.json", "{}");
    ::umask(previous);
    EXPECT_EQ(orv::test::readFile(folder / "config.json"), "{}");
    EXPECT_EQ(modeOf(folder / "config.json"), 0640u);
    EXPECT_EQ(names(folder.path()), std::vector<std::string>{"config.json"});
}

TEST_F(AtomicFile, ReplacementKeepsTheOldPermissions)
{
    // The old text is longer than the new one, so writing over it in place without cutting it
    // would leave a visible tail.
    orv::test::writeFile(folder / "orv.json", "old content that is longer than the new one");
    ::chmod((folder / "orv.json").c_str(), 0600);
    write(folder / "orv.json", "new");
    EXPECT_EQ(orv::test::readFile(folder / "orv.json"), "new");
    EXPECT_EQ(modeOf(folder / "orv.json"), 0600u);
    EXPECT_EQ(names(folder.path()), std::vector<std::string>{"orv.json"});
}

TEST_F(AtomicFile, GivenModeIsSet)
{
    orv::test::writeFile(folder / "key.pem", "old");
    write(folder / "public.pem", "x");
    // A mode given by the caller wins over the permissions of the file being replaced.
    writeFileAtomically(folder / "key.pem", "secret", 0600);
    EXPECT_EQ(modeOf(folder / "key.pem"), 0600u);
    EXPECT_EQ(orv::test::readFile(folder / "key.pem"), "secret");
}

TEST_F(AtomicFile, SymbolicLinkIsReplacedNotFollowed)
{
    orv::test::writeFile(folder / "elsewhere", "untouched");
    fs::create_symlink(folder / "elsewhere", folder / "link.json");
    // The new file takes the place of the link itself. Had the link been followed, the text would
    // have landed in "elsewhere".
    write(folder / "link.json", "new");
    EXPECT_FALSE(fs::is_symlink(folder / "link.json"));
    EXPECT_EQ(orv::test::readFile(folder / "link.json"), "new");
    EXPECT_EQ(orv::test::readFile(folder / "elsewhere"), "untouched");
}

TEST_F(AtomicFile, FailuresRaiseAndLeaveNothingBehind)
{
    // The folder is missing; the folder is a file; the target is a folder.
    orv::test::writeFile(folder / "plain", "x");
    fs::create_directory(folder / "taken");
    for (const fs::path& path : {folder / "missing" / "config.json", folder / "plain" / "config.json",
                                 folder / "taken"}) {
        try {
            write(path, "{}");
            ADD_FAILURE() << "wrote " << path;
        } catch (const FileWriteException& e) {
            EXPECT_STREQ(e.what(), "Failed to write the file");
            ASSERT_GE(e.tags().size(), 2u);
            // The first tag names the path the caller asked for, not that of any helper file.
            EXPECT_EQ(e.tags()[0].second, path.string());
        }
    }
    EXPECT_EQ(names(folder.path()), (std::vector<std::string>{"plain", "taken"}));
    EXPECT_TRUE(fs::is_empty(folder / "taken"));
}

TEST_F(AtomicFile, CreateMakesANewFileButNeverReplacesOne)
{
    createFileAtomically(folder / "key.pem", "first", 0600);
    EXPECT_EQ(orv::test::readFile(folder / "key.pem"), "first");
    EXPECT_EQ(modeOf(folder / "key.pem"), 0600u);

    // The link's target does not exist, yet the name is taken: a dangling link must be refused
    // just like a real file.
    fs::create_symlink(folder / "elsewhere", folder / "link.pem");
    for (const fs::path& taken : {folder / "key.pem", folder / "link.pem"}) {
        EXPECT_THROW(createFileAtomically(taken, "second", 0600), FileExistsException);
    }
    EXPECT_EQ(orv::test::readFile(folder / "key.pem"), "first");
    // Shows that nothing was created through the dangling link.
    EXPECT_FALSE(fs::exists(folder / "elsewhere"));
    EXPECT_EQ(names(folder.path()), (std::vector<std::string>{"key.pem", "link.pem"}));
}

// A reader running beside the writer only ever sees one whole version.
TEST_F(AtomicFile, ReadersNeverSeeAPartialFile)
{
    const fs::path path = folder / "config.json";
    // The versions differ in both letter and length, so an empty, shortened or mixed read equals
    // neither of them.
    const std::string first(64 * 1024, 'a');
    const std::string second(48 * 1024, 'b');
    write(path, first);
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    // The thread only counts bad reads and leaves the check to the main thread. It uses the
    // strings and counters by reference, so it must be joined before they go out of scope.
    std::thread reader([&] {
        while (!done) {
            const std::string seen = orv::test::readFile(path);
            if (seen != first && seen != second) {
                ++torn;
            }
        }
    });
    // Starts with the second version because the first is already in place; that way every round
    // really changes the content.
    for (int round = 0; round < 40; ++round) {
        write(path, round % 2 == 0 ? second : first);
    }
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0);
}

}  // namespace
