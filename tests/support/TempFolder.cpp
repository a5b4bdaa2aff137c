/*
 * Gives tests a folder that disappears with its object, and small helpers to read, write, list and
 * inspect files. readFile() and readLines() give an empty result for a file that cannot be opened,
 * while writeFile() throws.
 */
#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orv::test {

TempFolder::TempFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orv-test-XXXXXX";
    // mkdtemp replaces the X characters in place, so pattern holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed for " + pattern);
    }
    path_ = pattern;
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    // A test may have taken away its own rights on the folder; without them remove_all could not
    // empty it. Errors are ignored because a destructor must not throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::vector<std::string> readLines(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

void writeFile(const std::filesystem::path& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::vector<std::string> treeOf(const std::filesystem::path& root)
{
    std::vector<std::string> result;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        // is_directory() follows links, so a link to a folder is excluded and listed without the
        // slash.
        const bool folder = entry.is_directory() && !entry.is_symlink();
        result.push_back(entry.path().lexically_relative(root).string() + (folder ? "/" : ""));
    }
    // Directory order is unspecified; sorting makes results comparable.
    std::sort(result.begin(), result.end());
    return result;
}

unsigned fileMode(const std::filesystem::path& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    // Keeps the permission, set-id and sticky bits and drops the file type: 0100644 becomes 0644.
    // lstat describes a link itself, not its target.
    return info.st_mode & 07777;
}

unsigned fileOwner(const std::filesystem::path& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    // After a failed lstat this is 0, which is also root's id; the failed expectation tells them
    // apart.
    return info.st_uid;
}

}  // namespace orv::test
