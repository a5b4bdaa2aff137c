#include "framework/filesystem/ConfinedPath.hpp"

#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace framework::filesystem;

TEST(ConfinedPath, PlainNames)
{
    for (const char* name : {"certificate", "ns-42", ".hidden", "a.b.c", "é"}) {
        EXPECT_TRUE(is_plain_name(name)) << name;
    }
    for (const std::string& name : std::vector<std::string>{"", ".", "..", "a/b", "../x", "a\\b", "c:x", std::string("a\0b", 3)}) {
        EXPECT_FALSE(is_plain_name(name)) << name;
    }
}

TEST(ConfinedPath, RelativePathsThatStayInside)
{
    for (const char* path : {"manifest.json", "lib/x.so", "a/b/", "..name", "a/..b/c", "./x"}) {
        EXPECT_TRUE(is_confined_relative_path(path)) << path;
    }
    for (const std::string& path : std::vector<std::string>{"", "/etc/passwd", "\\windows", "C:x", "c:\\x", "..", "../x", "a/../../x", "a\\..\\x",
                                   "a/..", std::string("a\0/../x", 7)}) {
        EXPECT_FALSE(is_confined_relative_path(path)) << path;
    }
}

TEST(ConfinedPath, BelowResolvesLinks)
{
    orv::test::TempFolder folder;
    const fs::path root = folder / "root";
    fs::create_directories(root / "sub");
    fs::create_directories(folder / "rootless");
    fs::create_directory_symlink(folder.path(), root / "out");
    fs::create_directory_symlink(root / "sub", root / "in");

    EXPECT_TRUE(is_below(root, root));
    EXPECT_TRUE(is_below(root, root / "sub" / "new-file"));
    EXPECT_TRUE(is_below(root.string() + "/", root / "in" / "x"));
    EXPECT_TRUE(is_below(root, root / "sub" / ".." / "x"));
    EXPECT_FALSE(is_below(root, root / ".." / "x"));
    EXPECT_FALSE(is_below(root, root / "out" / "x"));
    EXPECT_FALSE(is_below(root, folder / "rootless" / "x"));
    EXPECT_FALSE(is_below(root, folder.path()));
}

}  // namespace
