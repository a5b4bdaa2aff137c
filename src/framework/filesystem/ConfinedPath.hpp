#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

// The path that the texts from outside name below `root`, each split at "/" and "\" (empty
// parts skipped) and joined in order. nullopt, before anything is looked at, for an absolute
// start (a first text beginning with a separator or a drive such as "C:"), a "." or ".." part or
// a NUL character; nullopt as well when the result, with the links that exist on it resolved,
// does not lie in or below the canonical root. The result is the plain join, not the canonical
// form, so answers show it below the root as it was mapped.
std::optional<std::filesystem::path> resolve_below(const std::filesystem::path& root,
                                                   const std::vector<std::string>& texts);

}  // namespace framework::filesystem
