/*
 * Tests four checks that keep a path inside a given folder, from the strictest on text to those
 * that ask the file system. is_plain_name accepts a single component, and
 * is_confined_relative_path accepts several as long as none leads out; both work on the text
 * alone. is_below compares real locations and so needs folders and links on disk. resolve_below
 * combines both kinds: it joins pieces of text below a root and gives no path at all if the result
 * would leave it.
 */
#include "framework/filesystem/ConfinedPath.hpp"

#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <optional>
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
    // The list holds std::string, not char pointers, so that the name with an embedded zero byte
    // keeps all its 3 characters instead of ending at "a".
    for (const std::string& name : std::vector<std::string>{"", ".", "..", "a/b", "../x", "a\\b", "c:x", std::string("a\0b", 3)}) {
        EXPECT_FALSE(is_plain_name(name)) << name;
    }
}

TEST(ConfinedPath, RelativePathsThatStayInside)
{
    // Only a component that is exactly ".." leads upwards; "..name" and "..b" are ordinary names.
    for (const char* path : {"manifest.json", "lib/x.so", "a/b/", "..name", "a/..b/c", "./x"}) {
        EXPECT_TRUE(is_confined_relative_path(path)) << path;
    }
    // Backslashes and drive letters are refused on every platform. "a/.." is refused too, although
    // it would only lead back to the start.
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
    // Begins with the same letters as "root", so a plain comparison of text prefixes would wrongly
    // take it to be inside.
    fs::create_directories(folder / "rootless");
    // "out" leads from inside the root to its parent, and "in" leads to a folder that is still
    // inside.
    fs::create_directory_symlink(folder.path(), root / "out");
    fs::create_directory_symlink(root / "sub", root / "in");

    EXPECT_TRUE(is_below(root, root));
    // The last component need not exist yet, so a path can be judged before its file is created.
    EXPECT_TRUE(is_below(root, root / "sub" / "new-file"));
    EXPECT_TRUE(is_below(root.string() + "/", root / "in" / "x"));
    EXPECT_TRUE(is_below(root, root / "sub" / ".." / "x"));
    EXPECT_FALSE(is_below(root, root / ".." / "x"));
    EXPECT_FALSE(is_below(root, root / "out" / "x"));
    EXPECT_FALSE(is_below(root, folder / "rootless" / "x"));
    EXPECT_FALSE(is_below(root, folder.path()));
}

// Texts from a page joined below a root: separators of both kinds, empty parts skipped, and every
// way out refused before the path is used.
TEST(ConfinedPath, ResolveBelowJoinsOrRefuses)
{
    orv::test::TempFolder folder;
    const fs::path root = folder / "root";
    fs::create_directories(root / "sub");
    fs::create_directory_symlink(folder.path(), root / "out");

    // No texts at all give the root itself. A text that begins with a separator is refused even
    // after an empty one. "out/x" is harmless as text and fails only because the link leads
    // outside.
    const struct {
        std::vector<std::string> texts;
        std::optional<fs::path> expected;
    } cases[] = {
        {{}, root},
        {{"a/b", "c.txt"}, root / "a" / "b" / "c.txt"},
        {{"a\\b//", "", "c"}, root / "a" / "b" / "c"},
        {{"", "sub/x"}, root / "sub" / "x"},
        {{"é/ü"}, root / "é" / "ü"},
        {{"a..b", "..c"}, root / "a..b" / "..c"},
        {{".."}, std::nullopt},
        {{"a/../.."}, std::nullopt},
        {{"a", "..\\x"}, std::nullopt},
        {{"./a"}, std::nullopt},
        {{"/etc"}, std::nullopt},
        {{"", "\\etc"}, std::nullopt},
        {{"C:x"}, std::nullopt},
        {{std::string("a\0b", 3)}, std::nullopt},
        {{"out/x"}, std::nullopt},
        {{"sub", "../out"}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& text : c.texts) {
            // The brackets keep empty texts visible in a failure message: an empty text followed
            // by "sub/x" shows as [][sub/x].
            shown += "[" + text + "]";
        }
        EXPECT_EQ(resolve_below(root, c.texts), c.expected) << shown;
    }
}

}  // namespace
