#include "framework/filesystem/AtomicFile.hpp"

#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using framework::filesystem::createFileAtomically;
using framework::filesystem::FileExistsException;
using framework::filesystem::FileWriteException;
using framework::filesystem::writeFileAtomically;
using orv::test::readFile;
using orv::test::TempFolder;
using orv::test::writeFile;

TEST(AtomicFile, ReplacesContentWithModeAndLeavesNoTemporaryFile)
{
    TempFolder folder;
    const fs::path path = folder / "orv.json";
    writeFile(path, "old content that is longer");
    writeFileAtomically(path, "new", 0600);
    EXPECT_EQ(readFile(path), "new");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST(AtomicFile, FailureRaisesAndKeepsTheOldFile)
{
    TempFolder folder;
    EXPECT_THROW(writeFileAtomically(folder / "missing" / "orv.json", "x"), FileWriteException);

    // A folder in the place of the file makes the rename fail after the content was written.
    const fs::path occupied = folder / "occupied";
    fs::create_directories(occupied / "inside");
    EXPECT_THROW(writeFileAtomically(occupied, "x"), FileWriteException);
    EXPECT_TRUE(fs::is_directory(occupied / "inside"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST(AtomicFile, CreateMakesANewFileButNeverReplacesOne)
{
    TempFolder folder;
    const fs::path path = folder / "key.pem";
    createFileAtomically(path, "first", 0600);
    EXPECT_EQ(readFile(path), "first");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    EXPECT_THROW(createFileAtomically(path, "second"), FileExistsException);
    EXPECT_EQ(readFile(path), "first");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

}  // namespace
