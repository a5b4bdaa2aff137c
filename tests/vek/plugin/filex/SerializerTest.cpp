/*
 * Checks both directions of the file exchange's JSON: page bodies read into typed input, and
 * dialog requests and file descriptions written out. Parsing fails in two ways that callers have
 * to tell apart. A missing key or an unknown word raises InvalidArgumentException, while a value
 * of the wrong JSON type raises the library's json_exception. The descriptions are taken from real
 * files in a temporary folder, because size and kind come from the disk.
 */
#include "vek/plugin/filex/data/VekFileExchangeSerializer.hpp"

#include "framework/BasicException.hpp"
#include "vek/config/VekConfig.hpp"
#include "support/ExceptionMessage.hpp"
#include "support/LogRecorder.hpp"
#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

namespace fs = std::filesystem;
using namespace orv::vek::plugin::filex;
using framework::InvalidArgumentException;
using orv::test::messageOf;
using web::json::value;

// Shared by the tests and never changed; the 30 is the time-out used when a body gives none.
const orv::vek::config::VekConfig config{"https://localhost", 10443, 30, "uid", "/data", ""};

TEST(FileExchangeSerializer, TimeoutRule)
{
    // Zero counts as absent, just like a negative number. A fraction is cut off and not rounded,
    // so 2.9 gives 2, and a number too large for an int stops at the largest one, 2147483647.
    const struct {
        const char* body;
        int timeout;
    } cases[] = {
        {"{}", 30}, {R"({"timeout":0})", 30}, {R"({"timeout":2.9})", 2}, {R"({"timeout":12})", 12},
        // A negative time-out counts as absent: as unsigned seconds it would be a dialog for a century.
        {R"({"timeout":-5})", 30}, {R"({"timeout":1e12})", 2147483647},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Serializer::parseTimeout(config, value::parse(c.body)), c.timeout) << c.body;
    }
    // A number written as text is not converted.
    EXPECT_THROW(Serializer::parseTimeout(config, value::parse(R"({"timeout":"5"})")), web::json::json_exception);
}

TEST(FileExchangeSerializer, RelativePathJoinsWithSlash)
{
    // A slash goes in only where neither neighbour already brings a slash or backslash at the
    // joint: "a/" and "/b" give "a//b", and "a\" with "b" stays "a\b". An empty component adds
    // nothing, so "a", "", "b" is "a/b".
    const struct {
        const char* components;
        const char* path;
    } cases[] = {
        {"[]", ""}, {R"(["a","b"])", "a/b"}, {R"(["a\\","b"])", "a\\b"}, {R"(["a/","/b"])", "a//b"},
        {R"(["a","","b"])", "a/b"}, {R"(["a","\\b"])", "a\\b"}, {R"(["é","ü.txt"])", "é/ü.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Serializer::parseRelativePath(value::parse(c.components)).string(), c.path) << c.components;
    }
    // Nothing but an array of strings is taken, and one number among them spoils the whole.
    for (const char* bad : {R"("a/b")", R"(["a",1])", "null", R"({"a":"b"})"}) {
        EXPECT_THROW(Serializer::parseRelativePath(value::parse(bad)), web::json::json_exception) << bad;
    }
}

TEST(FileExchangeSerializer, MissingKeysAreLoggedAndRaisedOnce)
{
    orv::test::LogRecorder log;
    // A body that is an array or null is treated as an object without keys, so the first required
    // key, "entity", is the one reported. "sort" is missing one level down, inside "paging", and
    // is reported by its bare name.
    const struct {
        std::function<void()> parse;
        const char* key;
    } cases[] = {
        {[] { Serializer::parseListTypeInput(value::parse(R"({"type":"t"})")); }, "entity"},
        {[] { Serializer::parseListTypeInput(value::parse("[1]")); }, "entity"},
        {[] { Serializer::parseListTypeInput(value::null()); }, "entity"},
        {[] { Serializer::parseCreateTypeDirsInput(config, value::parse(R"({"entity":"e","type":"t"})")); }, "rel_path"},
        {[] { Serializer::parseListTypesInput(value::parse(R"({"paging":{"start":1,"size":2}})")); }, "sort"},
        {[] { Serializer::parseCreateDirInput(value::parse(R"({"entity":"e","type":"t","recursive":true})")); }, "rel_path"},
        {[] { Serializer::parseShowModalInput(config, value::parse(R"({"title":"t","text":"x"})")); }, "modal"},
        {[] { Serializer::parseCopyFileInput(value::parse(R"({"entity":"e","from_type":"a","to_type":"b","filename":"f"})")); },
         "new_filename"},
    };
    for (const auto& c : cases) {
        // Without this the lines of earlier cases would be counted in the check for exactly one.
        log.clear();
        // The message is the same whichever key is missing, so the log line is what tells them
        // apart.
        EXPECT_EQ(messageOf<InvalidArgumentException>(c.parse), "A required parameter is missing.") << c.key;
        const auto lines = log.linesStartingWith("JSON field ");
        ASSERT_EQ(lines.size(), 1u) << c.key;
        EXPECT_EQ(lines[0], std::string("JSON field \"") + c.key + "\" not found in input data");
    }
}

TEST(FileExchangeSerializer, DefaultsWordsAndTypeErrors)
{
    // An absent "show_modal" means yes, whereas an absent "recursive" below means no.
    const auto createType = Serializer::parseCreateTypeInput(config, value::parse(R"({"entity":"e","type":"t"})"));
    EXPECT_TRUE(createType.show_modal);
    EXPECT_TRUE(createType.init_tabs_path.empty());
    EXPECT_FALSE(Serializer::parseCreateDirInput(value::parse(R"({"entity":"e","type":"t","rel_path":[]})")).recursive);
    const auto download = Serializer::parseDownloadInput(config, value::parse(R"({"entity":"e","type":"t","filename":"f"})"));
    EXPECT_FALSE(download.implicit_creation_type);
    // An absent "rel_path" stays unset, while the upload below, given an empty array, has one that
    // is set and empty. Code that reads it has to test for the first before using it.
    EXPECT_FALSE(download.rel_path);
    const auto upload = Serializer::parseUploadInput(value::parse(R"({"entity":"e","type":"t","filename":"f","rel_path":[]})"));
    ASSERT_TRUE(upload.rel_path);
    EXPECT_TRUE(upload.rel_path->empty());
    const auto listTypes = Serializer::parseListTypesInput(value::parse("{}"));
    EXPECT_FALSE(listTypes.entity);
    EXPECT_FALSE(listTypes.paging);

    // Modal words are matched without regard to case.
    EXPECT_EQ(Serializer::parseModalType(value::string("INFO")), modal_type_t::info);
    EXPECT_EQ(Serializer::parseModalType(value::string("Choice")), modal_type_t::choice);
    // The word is a string, as it should be, so this is an invalid argument with a message of its
    // own and not a JSON type error.
    EXPECT_EQ(messageOf<InvalidArgumentException>([] { Serializer::parseModalType(value::string("warning")); }),
              "Invalid modal type");
    EXPECT_EQ(messageOf<InvalidArgumentException>(
                  [] { Serializer::parseFileExchangePaging(value::parse(R"({"start":1,"size":1,"sort":"up"})")); }),
              "Invalid file sort type");

    // A null counts as a wrong type here and not as an absent key, although "entity" may be left
    // out.
    for (const char* body : {R"({"entity":5})", R"({"entity":null})", R"({"paging":[]})", R"({"paging":{"start":"1","size":1,"sort":"asc"}})"}) {
        EXPECT_THROW(Serializer::parseListTypesInput(value::parse(body)), web::json::json_exception) << body;
    }
    EXPECT_THROW(Serializer::parseCreateTypeInput(config, value::parse(R"({"entity":"e","type":"t","show_modal":"no"})")),
                 web::json::json_exception);
}

TEST(FileExchangeSerializer, ModalDialogRequest)
{
    // A choice gets two buttons and the text for the second one; an info dialog has neither.
    EXPECT_EQ(Serializer::serializeModalDialog({"T", "Sure?", modal_type_t::choice, 5}),
              R"({"alert_level":"question","alert_position":"standard","alternative_button_text":"No","buttons":"yes_no",)"
              R"("default_button_text":"Yes","text":"Sure?","timeout":5,"title":"T"})");
    // A time-out of 0 leaves the key out altogether instead of sending a zero.
    EXPECT_EQ(Serializer::serializeModalDialog({"T", "Done", modal_type_t::info, 0}),
              R"({"alert_level":"information","alert_position":"standard","buttons":"ok","default_button_text":"OK",)"
              R"("text":"Done","title":"T"})");
}

// "rel_path" holds the folders between the root and the entry, whatever their names look like.
TEST(FileExchangeSerializer, FileObjectRelativePathIsTheFoldersBetween)
{
    orv::test::TempFolder root;
    fs::create_directories(root / "a" / "b");
    fs::create_directories(root / "my.folder");
    orv::test::writeFile(root / "a" / "b" / "report.pdf", "12345");
    orv::test::writeFile(root / "a" / "README", "");
    orv::test::writeFile(root / "my.folder" / "notes.txt", "");
    // A file's own name is left off, but a folder's is kept: a/b gives both parts. The dot in
    // "my.folder" and the lack of one in "README" must not sway that. "top.txt" was never created,
    // and its path still gives an empty array.
    const struct {
        fs::path path;
        const char* relPath;
    } cases[] = {
        {root / "a" / "b" / "report.pdf", R"(["a","b"])"},
        {root / "a" / "README", R"(["a"])"},
        {root / "my.folder" / "notes.txt", R"(["my.folder"])"},
        {root / "a" / "b", R"(["a","b"])"},
        {root / "top.txt", "[]"},
    };
    for (const auto& c : cases) {
        const FileExchangeFileInfo info("e", "t", c.path.string());
        EXPECT_EQ(Serializer::serializeFile(root.path().string(), info).at("rel_path").serialize(), c.relPath) << c.path;
    }
    const auto report = Serializer::serializeFile(root.path().string(), FileExchangeFileInfo("e", "t", (root / "a" / "b" / "report.pdf").string()));
    EXPECT_EQ(report.at("extension").as_string(), ".pdf");
    EXPECT_EQ(report.at("size").as_number().to_uint64(), 5u);
    // Only the length can be fixed, as the time is that of the run. The front end's answer to a
    // download has a longer form of 19 characters.
    EXPECT_EQ(report.at("last_modification_time").as_string().size(), 15u);
    EXPECT_FALSE(report.at("is_dir").as_bool());
    const auto folder = Serializer::serializeFile(root.path().string(), FileExchangeFileInfo("e", "t", (root / "a").string()));
    EXPECT_EQ(folder.at("extension").as_string(), "");
    // A folder's size is given as 0, not as the sum of what it holds.
    EXPECT_EQ(folder.at("size").as_number().to_uint64(), 0u);
    EXPECT_TRUE(folder.at("is_dir").as_bool());
}

}  // namespace
