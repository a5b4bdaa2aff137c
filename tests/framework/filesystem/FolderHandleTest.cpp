/*
 * Checks that a folder handle stays bound to the folder it opened and leads to nothing outside it.
 * The fixture builds a fresh tree for each test: "profile" holds a regular file, a FIFO and two
 * symlinks that point out into "elsewhere". The tests act through a handle on "profile" and then
 * look at the tree through plain paths, so a link followed by mistake shows up as a changed or new
 * file in "elsewhere". Several tests count the entries of "profile", so a change to the fixture's
 * tree changes their expected numbers.
 */
#include "framework/filesystem/FolderHandle.hpp"

#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using framework::filesystem::FileWriteException;
using framework::filesystem::FolderException;
using framework::filesystem::FolderHandle;
using orv::test::readFile;
using orv::test::TempFolder;
using orv::test::writeFile;

class FolderHandleTest : public ::testing::Test {
protected:
    FolderHandleTest()
    {
        fs::create_directories(folder / "profile");
        fs::create_directories(folder / "elsewhere");
        // Serves as the target of the file link: its text must still be there after a write
        // through the handle.
        writeFile(folder / "elsewhere" / "secret", "root only");
        fs::create_directory_symlink(folder / "elsewhere", folder / "profile" / "linked");
        fs::create_symlink(folder / "elsewhere" / "secret", folder / "profile" / "cert_override.txt");
        writeFile(folder / "profile" / "prefs.js", "user_pref();");
        // Opening a FIFO for reading normally blocks until a writer appears, and none does here,
        // so a careless open would hang the test.
        mkfifo((folder / "profile" / "fifo").c_str(), 0600);
    }

    TempFolder folder;
};

TEST_F(FolderHandleTest, OpensOnlyRegularFilesAndSizesThemOnTheDescriptor)
{
    const FolderHandle profile((folder / "profile").string());
    auto opened = profile.openRegularFile("prefs.js");
    ASSERT_TRUE(opened);
    // "user_pref();" is 12 bytes long.
    EXPECT_EQ(opened->size(), 12u);
    // The descriptor's name reaches the file opened, whatever the path names later.
    fs::rename(folder / "profile" / "prefs.js", folder / "elsewhere" / "moved.js");
    writeFile(folder / "profile" / "prefs.js", "other");
    EXPECT_EQ(readFile(opened->descriptorPath()), "user_pref();");

    // A link, a FIFO or a missing name gives an empty result, while a name that leaves the folder
    // throws.
    for (const char* name : {"cert_override.txt", "fifo", "linked", "missing"}) {
        EXPECT_FALSE(profile.openRegularFile(name)) << name;
    }
    EXPECT_THROW(profile.openRegularFile("../elsewhere/secret"), FolderException);
}

TEST_F(FolderHandleTest, ReachesOnlyRealFoldersAndFiles)
{
    const FolderHandle profile((folder / "profile").string());
    auto names = profile.entries();
    // Directory order is unspecified, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"cert_override.txt", "fifo", "linked", "prefs.js"}));

    EXPECT_FALSE(profile.openFolder("linked"));
    EXPECT_FALSE(profile.openFolder("prefs.js"));
    EXPECT_FALSE(profile.openFolder("missing"));
    EXPECT_TRUE(FolderHandle(folder.path()).openFolder("profile"));
    EXPECT_THROW(profile.openFolder(".."), FolderException);

    EXPECT_EQ(profile.readFile("prefs.js"), "user_pref();");
    // A missing file is an empty result here, but one that exists and is not a regular file
    // throws, unlike with openRegularFile.
    EXPECT_FALSE(profile.readFile("missing"));
    EXPECT_THROW(profile.readFile("cert_override.txt"), FolderException);
    EXPECT_THROW(profile.readFile("fifo"), FolderException);
    EXPECT_THROW(profile.readFile("../elsewhere/secret"), FolderException);

    // The status must be that of the link itself. A status taken through the link would show a
    // regular file.
    ASSERT_TRUE(profile.entryStatus("cert_override.txt"));
    EXPECT_TRUE(S_ISLNK(profile.entryStatus("cert_override.txt")->st_mode));
    EXPECT_FALSE(profile.entryStatus("missing"));
    EXPECT_THROW(FolderHandle(folder / "missing"), FolderException);
}

TEST_F(FolderHandleTest, WritesReplaceALinkInsteadOfFollowingIt)
{
    const FolderHandle profile((folder / "profile").string());
    profile.writeFileAtomically("cert_override.txt", "records\n", 0600);
    EXPECT_EQ(readFile(folder / "elsewhere" / "secret"), "root only");
    EXPECT_FALSE(fs::is_symlink(folder / "profile" / "cert_override.txt"));
    EXPECT_EQ(readFile(folder / "profile" / "cert_override.txt"), "records\n");
    // The mask drops the file type bits and leaves the permission bits to compare.
    EXPECT_EQ(profile.entryStatus("cert_override.txt")->st_mode & 07777, 0600u);
    EXPECT_THROW(profile.writeFileAtomically("linked/x", "x", 0600), FolderException);
    // Nothing but the written file is left behind.
    EXPECT_EQ(profile.entries().size(), 4u);
}

TEST_F(FolderHandleTest, AnOpenFolderStaysTheSameWhenItsPathIsSwapped)
{
    const FolderHandle profile((folder / "profile").string());
    // The handle was opened before the rename, so it must go on writing to the folder now called
    // "moved", not to the link that takes over its old path.
    fs::rename(folder / "profile", folder / "moved");
    fs::create_directory_symlink(folder / "elsewhere", folder / "profile");
    profile.writeFileAtomically("new.txt", "inside", 0644);
    EXPECT_EQ(readFile(folder / "moved" / "new.txt"), "inside");
    EXPECT_FALSE(fs::exists(folder / "elsewhere" / "new.txt"));
}

TEST_F(FolderHandleTest, WrittenFilesGetTheGivenOwner)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "giving files away needs root";
    }
    const FolderHandle profile((folder / "profile").string());
    // The ids need no matching accounts, since ownership is stored as bare numbers.
    profile.writeFileAtomically("owned.txt", "x", 0600, std::make_pair(uid_t(4321), gid_t(8765)));
    const auto status = profile.entryStatus("owned.txt");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->st_uid, 4321u);
    EXPECT_EQ(status->st_gid, 8765u);
}

TEST_F(FolderHandleTest, AFailedWriteKeepsTheOldFile)
{
    const FolderHandle profile((folder / "profile").string());
    // A file cannot be renamed over a folder, which makes the write fail at its last step.
    fs::create_directories(folder / "profile" / "occupied" / "inside");
    EXPECT_THROW(profile.writeFileAtomically("occupied", "x", 0600), FileWriteException);
    EXPECT_TRUE(fs::is_directory(folder / "profile" / "occupied" / "inside"));
    // The fixture's four entries plus "occupied"; a temporary file left behind by the failed write
    // would make it six.
    EXPECT_EQ(profile.entries().size(), 5u);
}

}  // namespace
