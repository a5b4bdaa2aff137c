/*
 * Writes small list files and checks what parsing and lookup make of them. Each test puts content
 * into a temporary file, parses it by path and looks up the descriptions for an ATR, or asks
 * whether the file is valid. Missing files, broken patterns and matches that take too much effort
 * are covered together with the log entries they must leave.
 */
#include "vek/plugin/reader/SmartcardList.hpp"

#include "support/LogRecorder.hpp"
#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using orv::test::LogRecorder;
using orv::test::TempFolder;
using orv::vek::reader::get_card_description;
using orv::vek::reader::isValidSmartcardList;
using orv::vek::reader::parse_smartcard_list;
using orv::vek::reader::SmartcardList;
using Texts = std::vector<std::string>;
namespace logging = framework::logging;

// ATRs are written without blanks while the list separates the bytes, so the lookups below also
// show that blanks in a pattern do not count.
const std::string eid_atr = "3B9813400AA503010101AD1311";
const std::string other_atr = "3B8F8001804F0CA000000306030001000000006A";

class SmartcardListFile : public ::testing::Test {
protected:
    // Each call replaces the file and leaves it in place, so a test can pass the same path to
    // isValidSmartcardList() afterwards.
    SmartcardList parse(const std::string& content, bool rethrow = false)
    {
        orv::test::writeFile(file(), content);
        return parse_smartcard_list(file().string(), rethrow);
    }
    std::filesystem::path file() const { return folder_ / "smartcard_list.txt"; }

private:
    TempFolder folder_;
};

TEST_F(SmartcardListFile, ReadsEntriesAndTheirDescriptions)
{
    // Each row gives the number of entries kept and the descriptions found for one ATR. The two
    // differ on purpose: "3B 98 13" is kept as an entry, yet it covers just the start of the ATR,
    // so the lookup falls back to "Unknown".
    const struct {
        const char* what;
        std::string content;
        std::size_t entries;
        std::string atr;
        Texts descriptions;
    } cases[] = {
        {"entry closed by an empty line", "3B 98 13 40 0A A5 03 01 01 01 AD 13 11\n\tBelgium eID\n\n", 1, eid_atr,
         {"Belgium eID"}},
        {"comments and CR LF line ends", "# list\r\n3B 98 13 40 0A A5 03 01 01 01 AD 13 11\r\n\tBelgium eID\r\n\r\n", 1,
         eid_atr, {"Belgium eID"}},
        {"last entry without a trailing empty line", "3B 8F .*\n\tFirst\n\n3B 98 13 40 0A A5 03 01 01 01 AD 13 11\n\tLast",
         2, eid_atr, {"Last"}},
        {"pattern without descriptions", "3B 98 13 40 .*\n\n", 1, eid_atr, {"Unknown"}},
        {"two matching entries in file order", "3B 98 .*\n\tFirst\n\t\tSecond\n\n3B .*\n\tThird\n\n", 2, eid_atr,
         {"First", "Second", "Third"}},
        {"web addresses are no descriptions", "3B 98 .*\n\thttp://cards.example/eid\n\tBelgium eID\n\n", 1, eid_atr,
         {"Belgium eID"}},
        {"a later pattern line replaces the earlier", "3B 00 .*\n3B 98 .*\n\tBelgium eID\n\n", 1, eid_atr,
         {"Belgium eID"}},
        {"a line of blanks does not close the entry", "3B 98 .*\n \n\tBelgium eID\n\n", 1, eid_atr, {"Belgium eID"}},
        {"the whole ATR must match", "3B 98 13\n\tPrefix only\n\n", 1, eid_atr, {"Unknown"}},
        {"patterns are matched case-sensitively", "3b 98 .*\n\tLower case\n\n", 1, eid_atr, {"Unknown"}},
        {"unknown ATR", "3B 98 .*\n\tBelgium eID\n\n", 1, other_atr, {"Unknown"}},
    };
    for (const auto& c : cases) {
        const SmartcardList list = parse(c.content);
        EXPECT_EQ(list.size(), c.entries) << c.what;
        EXPECT_EQ(get_card_description(c.atr, list), c.descriptions) << c.what;
    }
}

TEST_F(SmartcardListFile, KeepsDescriptionsAsTheirText)
{
    const std::string text = "Carte \"Café\" C:\\cards ünïcode";
    const SmartcardList list = parse("3B 98 .*\n\t" + text + "\n\tbroken \xC3 byte\n\n");
    // The byte C3 starts a two-byte UTF-8 sequence, but a blank follows. It is replaced by U+FFFD,
    // the bytes EF BF BD, and the rest of the line is kept.
    EXPECT_EQ(get_card_description(eid_atr, list), (Texts{text, "broken \xEF\xBF\xBD byte"}));
}

TEST_F(SmartcardListFile, AMissingFileIsAnEmptyList)
{
    const LogRecorder recorder;
    // Without rethrow a missing file costs just a warning, and lookups in the empty list still
    // give "Unknown".
    const SmartcardList list = parse_smartcard_list(file().string(), false);
    EXPECT_EQ(list.size(), 0U);
    EXPECT_TRUE(recorder.contains(logging::warning, "Smartcard list not found \"" + file().string() + "\""));
    EXPECT_FALSE(isValidSmartcardList(file().string()));
    EXPECT_EQ(get_card_description(eid_atr, list), Texts{"Unknown"});
}

TEST_F(SmartcardListFile, ABadPatternEndsTheReadingKeepingWhatCameBefore)
{
    // The middle pattern has an unclosed parenthesis. The last one would match the eID card, so
    // the missing "After" shows that reading stopped rather than skipped one entry.
    const std::string content = "3B 98 .*\n\tBefore\n\n3B (\n\tBroken\n\n3B .*\n\tAfter\n\n";
    const LogRecorder recorder;
    const SmartcardList list = parse(content);
    EXPECT_EQ(list.size(), 1U);
    EXPECT_EQ(get_card_description(eid_atr, list), Texts{"Before"});
    EXPECT_FALSE(recorder.entries().empty());
    EXPECT_EQ(recorder.entries().front().level, logging::error);

    // With rethrow the same content raises. The file left behind is not valid either, although its
    // first entry could be read.
    EXPECT_ANY_THROW(parse(content, true));
    EXPECT_FALSE(isValidSmartcardList(file().string()));
}

TEST_F(SmartcardListFile, IsValidOnlyWithAtLeastOneEntry)
{
    // Called to write the file; the list it returns is not needed.
    parse("# comments only\n\n");
    EXPECT_FALSE(isValidSmartcardList(file().string()));
    parse("3B 98 .*\n\tBelgium eID\n");
    EXPECT_TRUE(isValidSmartcardList(file().string()));
}

TEST_F(SmartcardListFile, AMatchThatExceedsTheEffortBoundEndsTheLookup)
{
    // Nested repetition that can never match: the engine gives up instead of running on.
    const SmartcardList list = parse("3B 98 .*\n\tFirst\n\n3((.*)*)*X\n\tNever\n\n3B .*\n\tNot reached\n\n");
    const LogRecorder recorder;
    // "First" was found before the costly pattern and is kept. The third pattern would match as
    // well, so its absence shows that the lookup ended there, with a warning and no exception.
    EXPECT_EQ(get_card_description(eid_atr, list), Texts{"First"});
    EXPECT_FALSE(recorder.entries().empty());
    EXPECT_EQ(recorder.entries().front().level, logging::warning);
}

}  // namespace
