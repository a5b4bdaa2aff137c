#pragma once

#include <filesystem>
#include <string>

// Checks for paths built from outside input (key names, container ids, archive entries), so that
// what they name stays below the folder the service meant.
namespace framework::filesystem {

// One plain file name: not empty, not "." or "..", and without "/", "\", ":" or a NUL character.
bool is_plain_name(const std::string& name);

// A relative path that cannot climb out of the folder it is joined to: no root, no drive, and no
// ".." element, where both "/" and "\" separate elements.
bool is_confined_relative_path(const std::string& path);

// True when `path`, with the symbolic links that exist on it resolved, lies in or below `root`.
bool is_below(const std::filesystem::path& root, const std::filesystem::path& path);

}  // namespace framework::filesystem
