/*
 * Table-driven checks of the functions behind the file pickers that need no display: building the
 * filter lists, matching a name against a filter and completing a name with a default extension.
 * An empty extension stands for all files throughout. The expected labels are compared character
 * by character, and the order of the filters counts too.
 */
#include "framework/gui/FileFilter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace framework::gui {

// How GoogleTest shows a filter in a failure.
void PrintTo(const FileFilter& filter, std::ostream* out)
{
    *out << "{" << filter.name << ", " << filter.extension << "}";
}

}  // namespace framework::gui

namespace {

namespace gui = framework::gui;
using gui::FileFilter;

TEST(FileFilter, OpenFiltersOnePerExtensionInOrder)
{
    // "*" becomes the all-files filter at the place where it stands in the list, and an empty list
    // gives no filters at all.
    const std::pair<std::vector<std::string>, std::vector<FileFilter>> cases[] = {
        {{"pdf", "*"}, {{"pdf files (*.pdf)", "pdf"}, {"All Files(*.*)", ""}}},
        {{"*", "txt", "xml"}, {{"All Files(*.*)", ""}, {"txt files (*.txt)", "txt"}, {"xml files (*.xml)", "xml"}}},
        {{}, {}},
    };
    for (const auto& [extensions, expected] : cases) {
        EXPECT_EQ(gui::open_file_filters(extensions), expected);
    }
}

TEST(FileFilter, SaveFiltersFromTheProposedName)
{
    struct Case {
        std::string name;
        std::vector<FileFilter> filters;
        std::string defaultExtension;
    };
    // This label has a space before the bracket, unlike the all-files label that follows a
    // specific filter. The two must not be merged.
    const std::vector<FileFilter> allAlone{{"All Files (*.*)", ""}};
    // Just the part after the last dot counts, so "archive.tar.gz" gives "gz". A leading dot, as
    // in ".profile", or a trailing one gives no extension.
    const Case cases[] = {
        {"report.pdf", {{"pdf files (*.pdf)", "pdf"}, {"All Files(*.*)", ""}}, "pdf"},
        {"archive.tar.gz", {{"gz files (*.gz)", "gz"}, {"All Files(*.*)", ""}}, "gz"},
        {"README", allAlone, ""},
        {"", allAlone, ""},
        {".profile", allAlone, ""},
        {"trailing.", allAlone, ""},
    };
    for (const auto& c : cases) {
        const auto filters = gui::save_file_filters(c.name);
        EXPECT_EQ(filters.filters, c.filters) << c.name;
        EXPECT_EQ(filters.default_extension, c.defaultExtension) << c.name;
    }
}

TEST(FileFilter, MatchesTheExtensionAsTextWithoutRegardToCase)
{
    const FileFilter pdf{"pdf files (*.pdf)", "pdf"};
    // The star is plain text here: "p*" matches a name ending in ".p*" and not "a.pdf".
    const FileFilter glob{"odd", "p*"};
    const FileFilter all{"All Files(*.*)", ""};
    struct Case {
        const FileFilter& filter;
        const char* name;
        bool expected;
    };
    // A match needs a dot and something before it, so neither "apdf" nor ".pdf" passes the pdf
    // filter.
    const Case cases[] = {
        {pdf, "a.pdf", true},   {pdf, "SCAN.PDF", true}, {pdf, "a.pdf.txt", false}, {pdf, "apdf", false},
        {pdf, ".pdf", false},   {pdf, "pdf", false},     {glob, "a.p*", true},      {glob, "a.pdf", false},
        {all, "README", true},  {all, "a.b", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gui::matches(c.filter, c.name), c.expected) << c.filter.extension << " / " << c.name;
    }
}

TEST(FileFilter, DefaultExtensionOnlyForANameWithoutOne)
{
    // The dot in the folder "u.d" must not be taken for the extension of "notes", so that path
    // still gets ".pdf".
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"/home/u/notes", "pdf", "/home/u/notes.pdf"},
        {"/home/u/notes.txt", "pdf", "/home/u/notes.txt"},
        {"/home/u/notes.pdf", "pdf", "/home/u/notes.pdf"},
        {"/home/u.d/notes", "pdf", "/home/u.d/notes.pdf"},
        {"/home/u/notes", "", "/home/u/notes"},
    };
    for (const auto& [path, extension, expected] : cases) {
        EXPECT_EQ(gui::with_default_extension(path, extension), expected);
    }
}

}  // namespace
