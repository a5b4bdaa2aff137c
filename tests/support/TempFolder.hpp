#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orv::test {

// A fresh folder below $TMPDIR (or /tmp), removed with everything in it on destruction.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& path);
std::vector<std::string> readLines(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& content);
// Everything below a folder as sorted relative paths, folders with a trailing "/"; links are
// listed, not followed.
std::vector<std::string> treeOf(const std::filesystem::path& root);
// The permission bits of a file or folder (not following a link); fails the test when absent.
unsigned fileMode(const std::filesystem::path& path);
// The owner's user id of a file or folder (not following a link); fails the test when absent.
unsigned fileOwner(const std::filesystem::path& path);

}  // namespace orv::test
