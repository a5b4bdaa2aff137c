// Listings, file descriptions and counts of a type's folders, through the real service.
#include "vek/plugin/filex/ContainerPage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>

namespace {

namespace fs = std::filesystem;
using orv::test::ContainerPage;
using orv::test::MappedFolders;
using web::json::value;

// Leaves the mapping to each test, which first fills the folder and then maps it. The two helpers
// put together request text from fragments.
class ListingRoutesTest : public ContainerPage {
protected:
    // `members` is pasted straight after the type, so it has to be empty or begin with a comma.
    static std::string body(const std::string& members) { return R"({"entity":"Docs","type":"Invoices")" + members + "}"; }
    // `start` counts entries from 1 and is not a page number: 21 with size 10 begins at the 21st
    // entry. The leading comma lets the result follow other members.
    static std::string paging(int start, int size, const char* sort)
    {
        return R"(,"paging":{"start":)" + std::to_string(start) + R"(,"size":)" + std::to_string(size) +
               R"(,"sort":")" + sort + R"("})";
    }

    fs::path root = folders.make("Documents");
};

TEST_F(ListingRoutesTest, ListingEdgeCases)
{
    map("Docs", "Invoices", root);
    map("Docs", "Again", root);  // the same folder under a second type
    const fs::path sub = folders.make("Documents/sub");
    const fs::path empty = folders.make("Documents/empty");
    // "Zeta.txt" shows that order goes by bytes, capitals before small letters. The last two names
    // are there to be left out of listings.
    for (const char* name : {"b.txt", "Zeta.txt", "alpha.txt", "~lock", ".hidden"}) {
        put(root / name, "x");
    }
    // Two digits make name order and number order agree; without the zero "f10" would come before
    // "f2".
    for (int i = 0; i < 25; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%02d", i);
        put(sub / name);
    }
    // Folders are sorted in among the files, not put ahead of them.
    const std::vector<std::string> top = {"Zeta.txt", "alpha.txt", "b.txt", "empty", "sub"};
    // A page past the end is an empty success: five entries and start 6 give none, and 25 files
    // from 21 on give the last five. A path that is missing and one that is a file both answer
    // 358. An unknown entity is an error for one type's listing, yet an empty success for the
    // entity's. The root is mapped under two types, and the entity's listing still names each
    // entry once.
    const struct {
        const char* route;
        std::string body;
        int code;
        std::vector<std::string> names;
    } cases[] = {
        {"list-type-content", body(""), success, top},
        {"list-type-content", body(paging(1, 10, "desc")), success, {"sub", "empty", "b.txt", "alpha.txt", "Zeta.txt"}},
        {"list-type-content", body(R"(,"rel_path":["sub"])" + paging(21, 10, "asc")), success, {"f20", "f21", "f22", "f23", "f24"}},
        {"list-type-content", body(paging(6, 10, "asc")), success, {}},
        {"list-type-content", body(R"(,"rel_path":["empty"])"), success, {}},
        {"list-type-content", body(R"(,"rel_path":["missing"])"), 358, {}},
        {"list-type-content", body(R"(,"rel_path":["b.txt"])"), 358, {}},
        {"list-type-content", R"({"entity":"Nobody","type":"Invoices"})", 360, {}},
        {"list-type-content", R"({"entity":"Docs","type":"Nope"})", 356, {}},
        {"list-content", R"({"entity":"docs"})", success, top},
        {"list-content", R"({"entity":"Docs","paging":{"start":2,"size":2,"sort":"asc"}})", success, {"alpha.txt", "b.txt"}},
        {"list-content", R"({"entity":"Nobody"})", success, {}},
    };
    for (const auto& c : cases) {
        const auto answer = post(c.route, c.body);
        EXPECT_EQ(answer.code, c.code) << c.route << " " << c.body;
        // The data is looked at only on success; the names in the failing rows are empty fillers.
        if (answer.code == success) {
            EXPECT_EQ(namesOf(answer.data), c.names) << c.route << " " << c.body;
            // "total" is the size of the page answered.
            EXPECT_EQ(answer.data.at("total").as_integer(), static_cast<int>(c.names.size()));
        }
    }
    EXPECT_TRUE(fx.process().waitForLog("Folder \"" + (root / "b.txt").string() + "\" does not exist or is not a directory"));

    // The listing names the stored entity and type; file-info names them as asked.
    const auto listed = post("list-type-content", R"({"entity":"DOCS","type":"invoices"})").data.at("files").at(0);
    EXPECT_EQ(listed.at("entity").as_string(), "Docs");
    EXPECT_EQ(listed.at("type").as_string(), "Invoices");
    EXPECT_EQ(listed.at("path").as_string(), (root / "Zeta.txt").string());
    // A folder can be described like a file, named through "filename".
    const auto info = post("file-info", R"({"entity":"DOCS","type":"invoices","filename":"sub"})").data;
    EXPECT_EQ(info.at("entity").as_string(), "DOCS");
    EXPECT_TRUE(info.at("is_dir").as_bool());
    EXPECT_EQ(post("file-info", body(R"(,"rel_path":["sub"],"filename":"f07")")).data.at("rel_path").serialize(), R"(["sub"])");
    EXPECT_EQ(post("file-info", body(R"(,"filename":"nope")")).code, 358);

    // "filename" names the folder to count in. From "sub" the first ".." leads back to the root
    // and the second above it, hence 351. An existing file is 900, a missing name 358.
    const struct {
        std::string body;
        int code;
        int count;
    } counts[] = {
        {body(R"(,"filename":"sub")"), success, 25},
        {body(R"(,"filename":"empty")"), success, 0},
        {body(R"(,"rel_path":["sub","..",".."],"filename":"x")"), 351, 0},
        {body(R"(,"filename":"b.txt")"), 900, 0},
        {body(R"(,"filename":"missing")"), 358, 0},
    };
    for (const auto& c : counts) {
        const auto answer = post("file-count", c.body);
        EXPECT_EQ(answer.code, c.code) << c.body;
        if (answer.code == success) {
            EXPECT_EQ(answer.data.as_integer(), c.count) << c.body;
        }
    }
    // Names beginning with "." or "~" count, though listings leave them out.
    const fs::path counted = folders.make("Documents/counted");
    put(counted / "a.txt");
    put(counted / "~lock");
    // Two files are there, of which the listing below shows one.
    EXPECT_EQ(post("file-count", body(R"(,"filename":"counted")")).data.as_integer(), 2);
    EXPECT_EQ(namesOf(post("list-type-content", body(R"(,"rel_path":["counted"])")).data),
              std::vector<std::string>{"a.txt"});
}

// A link that leads out of the root is not described; one that stays below it is.
TEST_F(ListingRoutesTest, LinksOutOfTheRootAreLeftOut)
{
    // Lies beside the mapped folder, not below it.
    const fs::path outside = folders.make("outside");
    put(outside / "secret", "0123456789");
    put(root / "kept.txt", "x");
    fs::create_symlink(outside / "secret", root / "out-file");
    fs::create_directory_symlink(outside, root / "out-dir");
    // The target is an absolute path, so it is where the link ends that counts, not how it is
    // written.
    fs::create_symlink(root / "kept.txt", root / "in-link");
    map("Docs", "Invoices", root);
    EXPECT_EQ(namesOf(post("list-type-content", body("")).data), (std::vector<std::string>{"in-link", "kept.txt"}));
    EXPECT_EQ(namesOf(post("list-content", R"({"entity":"Docs"})").data), (std::vector<std::string>{"in-link", "kept.txt"}));
    // A listing passes over such links in silence; naming one directly is refused.
    EXPECT_EQ(post("file-info", body(R"(,"filename":"out-file")")).code, 351);
    EXPECT_EQ(post("file-count", body(R"(,"filename":"out-dir")")).code, 351);
}

// Pages of a large folder, both orders: every name once, in order.
TEST_F(ListingRoutesTest, PagesOfALargeFolderHoldEveryNameOnceInOrder)
{
    constexpr int files = 10000;
    constexpr int page = 100;
    std::vector<std::string> expected;
    for (int i = 0; i < files; ++i) {
        // 7919 is prime and shares no factor with 10000, so the remainders run through every
        // number below 10000 once, out of order: 0, 7919, 5838 and on. Files are thus not created
        // in the order expected back. The largest product is about 79 million and fits an int.
        expected.push_back("file-" + std::to_string(i * 7919 % files));
        orv::test::writeFile(root / expected.back(), {});
    }
    // Sorted as text, so "file-10" comes before "file-2".
    std::sort(expected.begin(), expected.end());
    map("Docs", "Invoices", root);
    for (const char* sort : {"asc", "desc"}) {
        std::vector<std::string> seen;
        // Starts run 1, 101, up to 9901. The check for full pages needs `files` to be a multiple
        // of `page`.
        for (int start = 1; start <= files; start += page) {
            const auto names = namesOf(post("list-type-content", body(paging(start, page, sort))).data);
            ASSERT_EQ(names.size(), static_cast<std::size_t>(page)) << sort << " " << start;
            seen.insert(seen.end(), names.begin(), names.end());
        }
        std::vector<std::string> want = expected;
        // Descending reverses the whole listing and not each page, so its first page holds the
        // last names.
        if (std::string(sort) == "desc") {
            std::reverse(want.begin(), want.end());
        }
        // Comparing the joined pages finds a name lost or repeated at a page's edge, which a look
        // at single pages would miss.
        EXPECT_EQ(seen, want) << sort;
    }
}

// With no "paging" there is no default limit: all 100000 entries come in one answer.
TEST_F(ListingRoutesTest, AnUnpagedListingAnswersEveryEntryOnce)
{
    constexpr int files = 100000;
    for (int i = 0; i < files; ++i) {
        orv::test::writeFile(root / ("n" + std::to_string(i)), {});
    }
    map("Docs", "Invoices", root);
    const auto answer = post("list-type-content", body(""));
    ASSERT_EQ(answer.code, success);
    const auto names = namesOf(answer.data);
    EXPECT_EQ(answer.data.at("total").as_integer(), files);
    // The set drops repeats, so its size counts different names. The order check alone would
    // accept equal neighbours.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), static_cast<std::size_t>(files));
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

}  // namespace
