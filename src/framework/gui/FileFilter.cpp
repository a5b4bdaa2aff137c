/*
 * Builds the filter lists for the open and save pickers, tests file names against a filter and
 * completes a path with a default extension. save_file_filters derives both its first filter and
 * the default extension from one proposed name, and with_default_extension takes an extension in
 * that same dotless form. An empty extension means "every file" to matches and "append nothing" to
 * with_default_extension.
 */
#include "framework/gui/FileFilter.hpp"

#include <filesystem>

namespace framework::gui {

namespace {

char lower_ascii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix)
{
    // Must come before remove_prefix: for a longer suffix the unsigned difference would wrap round
    // to a huge count.
    if (suffix.size() > text.size()) {
        return false;
    }
    text.remove_prefix(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        if (lower_ascii(text[i]) != lower_ascii(suffix[i])) {
            return false;
        }
    }
    return true;
}

// The names of these two differ by a space, as the system has always shown them.
FileFilter all_files_after_extensions() { return {"All Files(*.*)", ""}; }
FileFilter all_files_alone() { return {"All Files (*.*)", ""}; }

}  // namespace

std::vector<FileFilter> open_file_filters(const std::vector<std::string>& extensions)
{
    std::vector<FileFilter> filters;
    filters.reserve(extensions.size());
    for (const auto& extension : extensions) {
        if (extension == "*") {
            filters.push_back(all_files_after_extensions());
        } else {
            filters.push_back({extension + " files (*." + extension + ")", extension});
        }
    }
    return filters;
}

SaveFileFilters save_file_filters(const std::string& proposedName)
{
    // The extension with its dot, as the file-system library finds it ("README" and ".profile"
    // have none, "a.tar.gz" has ".gz").
    const std::string dotted = std::filesystem::path(proposedName).extension().string();
    // Catches no extension as well as a lone dot: "name." yields ".", which would leave an empty
    // extension after substr.
    if (dotted.size() < 2) {
        return {{all_files_alone()}, ""};
    }
    const std::string extension = dotted.substr(1);
    // "scan.pdf" gives "pdf files (*.pdf)", then the all-files entry, with "pdf" as the default.
    return {{{extension + " files (*" + dotted + ")", extension}, all_files_after_extensions()}, extension};
}

bool matches(const FileFilter& filter, std::string_view fileName)
{
    if (filter.extension.empty()) {
        return true;
    }
    const std::string suffix = "." + filter.extension;
    // The strict comparison demands at least one character before the dot: "a.pdf" passes the pdf
    // filter, ".pdf" does not.
    return fileName.size() > suffix.size() && ends_with_ignoring_case(fileName, suffix);
}

std::string with_default_extension(const std::string& path, const std::string& extension)
{
    // "report." counts as having an extension and stays as it is, while a dot in a folder name
    // does not count: "/a.b/report" with "txt" becomes "/a.b/report.txt".
    if (extension.empty() || std::filesystem::path(path).has_extension()) {
        return path;
    }
    return path + "." + extension;
}

}  // namespace framework::gui
