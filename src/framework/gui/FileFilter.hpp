#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace framework::gui {

// One entry of a file picker's filter list: the name shown and the extension (without the
// dot) that a file name must end in; an empty extension lets every file through.
struct FileFilter {
    std::string name;
    std::string extension;
};

inline bool operator==(const FileFilter& a, const FileFilter& b)
{
    return a.name == b.name && a.extension == b.extension;
}

// The open-file picker's filters: one per extension, in order; "*" stands for every file.
std::vector<FileFilter> open_file_filters(const std::vector<std::string>& extensions);

struct SaveFileFilters {
    std::vector<FileFilter> filters;
    std::string default_extension;  // without the dot; empty for none
};

// The save-file picker's filters and default extension, from the extension of the proposed name.
SaveFileFilters save_file_filters(const std::string& proposedName);

// Whether a file name passes the filter. Extensions compare without regard to ASCII case, as
// users expect "SCAN.PDF" among the pdf files; the extension is text, never a glob pattern.
bool matches(const FileFilter& filter, std::string_view fileName);

// The chosen path with ".<extension>" appended when its file name has no extension of its own.
std::string with_default_extension(const std::string& path, const std::string& extension);

}  // namespace framework::gui
