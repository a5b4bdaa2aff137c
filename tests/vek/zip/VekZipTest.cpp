/*
 * Feeds small archives, built entry by entry, to VekZip and compares the returned paths, the files
 * on disk and the log. Problems with opening or listing an archive surface as
 * InvalidArgumentException. During extraction a single bad entry is logged as a warning and
 * skipped, and the entries after it are still written. The tests with bad entries therefore end
 * their archive with a good one, whose file proves that the run went on.
 */
#include "vek/zip/VekZip.hpp"

#include "framework/BasicException.hpp"
#include "support/ExceptionMessage.hpp"
#include "support/LogRecorder.hpp"
#include "support/TempFolder.hpp"
#include "support/ZipBuilder.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
namespace logging = framework::logging;
using orv::test::LogRecorder;
using orv::test::messageOf;
using orv::test::readFile;
using orv::test::TempFolder;
using orv::test::treeOf;
using orv::test::ZipBuilder;
using orv::vek::zip::VekZip;

// CRC-32 as the zip format records it, taken over the uncompressed content with zlib's starting
// value 0.
std::uint32_t crc_of(const std::string& content)
{
    return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
}

std::vector<std::string> names(const std::vector<boost::filesystem::path>& paths)
{
    std::vector<std::string> result;
    for (const auto& path : paths) {
        result.push_back(path.string());
    }
    return result;
}

// Gives each test an empty target three levels below the temporary folder, so an entry that climbs
// out by one level still lands where a tree listing shows it. The archive file is left for the
// test to create.
class VekZipTest : public ::testing::Test {
protected:
    VekZipTest() { fs::create_directories(target); }

    // Must stay ahead of archive and target, which are initialised from it in declaration order.
    TempFolder folder;
    const fs::path archive = folder / "package.zip";
    const fs::path target = folder / "plugins" / "beid" / "1.2.5";
    LogRecorder log;
};

TEST_F(VekZipTest, OpensOnlyExistingZipFiles)
{
    // The zip ending is accepted in upper case as well.
    ZipBuilder(folder / "upper.ZIP").add("a", "b").close();
    EXPECT_NO_THROW(VekZip(boost::filesystem::path((folder / "upper.ZIP").string())));

    orv::test::writeFile(folder / "package.zip.txt", "text");
    orv::test::writeFile(folder / "text.zip", "not an archive");
    const struct {
        fs::path path;
        const char* message;
    } cases[] = {
        {folder / "package.zip.txt", "Not a valid zip file"},
        {folder / "missing.zip", "Not a valid zip file"},
        {folder / "text.zip", "Failed to open the zip file"},
    };
    // The first two are turned down for the ending or the missing file. The third exists and has a
    // fitting name, so it fails only when it is opened as an archive, with a different message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        EXPECT_EQ(messageOf<framework::InvalidArgumentException>([&] { VekZip zip(c.path.string()); }), c.message);
    }
    EXPECT_TRUE(log.contains(logging::error, "\"" + (folder / "missing.zip").string() + "\" is not a valid zip file"));
    EXPECT_TRUE(log.contains(logging::error, "Failed to open zip file "));
}

TEST_F(VekZipTest, ListsEntriesInStoredOrder)
{
    // 5000 equal bytes deflate to far fewer, so a mix-up of the two sizes would show below.
    ZipBuilder(archive).addFolder("lib/").add("lib/x.so", std::string(5000, 'x')).add("manifest.json", "{}").close();
    VekZip zip(archive.string());
    const auto entries = zip.listFiles();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "lib/");
    EXPECT_EQ(entries[1].name, "lib/x.so");
    EXPECT_EQ(entries[1].uncompressed_size, 5000u);
    EXPECT_LT(entries[1].compressed_size, 5000u);
    EXPECT_EQ(entries[2].name, "manifest.json");
    EXPECT_EQ(entries[2].year, 2023u);
    // Months count from 0 as in struct tm, so 5 is June. The packed date below counts from 1 and
    // holds 6.
    EXPECT_EQ(entries[2].month, 5u);
    EXPECT_EQ(entries[2].day, 24u);
    EXPECT_EQ(entries[2].hour, 10u);
    EXPECT_EQ(entries[2].minute, 15u);
    EXPECT_EQ(entries[2].second, 30u);
    // Packed DOS format: years since 1980 (2023 gives 43), month, day, hour, minute, and seconds
    // in steps of two (30 gives 15), together 0x56D851EF.
    EXPECT_EQ(entries[2].dos_date, (43u << 25 | 6u << 21 | 24u << 16 | 10u << 11 | 15u << 5 | 15u));
}

TEST_F(VekZipTest, AnArchiveWithoutEntriesCannotBeListed)
{
    // minizip does not even open the 22-byte empty archive (it misses a directory at offset 0).
    ZipBuilder(archive).close();
    EXPECT_THROW(
        {
            VekZip zip(archive.string());
            zip.listFiles();
        },
        framework::InvalidArgumentException);

    // With bytes ahead of it (as in self-extracting archives) it opens, and has nothing to list.
    orv::test::writeFile(archive, "SFX!" + readFile(archive));
    VekZip zip(archive.string());
    EXPECT_EQ(messageOf<framework::InvalidArgumentException>([&] { zip.listFiles(); }), "Could not read file info");
    // Extraction fails as listing does, rather than returning an empty result.
    EXPECT_THROW(zip.extractFiles(target.string()), framework::InvalidArgumentException);
    EXPECT_TRUE(log.contains(logging::error, "Could not read file info"));
}

TEST_F(VekZipTest, ExtractsFilesAndFoldersBelowTheTarget)
{
    const std::string library(20000, 'L');
    ZipBuilder(archive)
        .addFolder("lib/")
        .add("lib/beid.so", library)
        .add("manifest.json", R"({"hash":"AB"})")
        .add("__MACOSX/._manifest.json", "resource fork")
        .add("empty.txt", "")
        .close();
    VekZip zip(archive.string());
    const auto written = zip.extractFiles(target.string());
    // The result holds files only, in archive order. The folder entry and the __MACOSX entry are
    // not part of it.
    EXPECT_EQ(names(written), (std::vector<std::string>{(target / "lib/beid.so").string(), (target / "manifest.json").string(),
                                                       (target / "empty.txt").string()}));
    EXPECT_EQ(readFile(target / "lib" / "beid.so"), library);
    EXPECT_EQ(readFile(target / "manifest.json"), R"({"hash":"AB"})");
    // No __MACOSX folder here, so that entry is passed over entirely, while lib/ comes from its
    // own entry.
    EXPECT_EQ(treeOf(target), (std::vector<std::string>{"empty.txt", "lib/", "lib/beid.so", "manifest.json"}));
    EXPECT_TRUE(log.contains(logging::info, "Extracting manifest.json to "));
}

TEST_F(VekZipTest, AFileWhoseFolderIsNeitherThereNorInTheArchiveIsSkipped)
{
    // No entry for sub/ comes before the file, and extraction does not create missing parent
    // folders, so the output cannot be opened and only top.txt is written.
    ZipBuilder(archive).add("sub/file.txt", "x").add("top.txt", "y").close();
    VekZip zip(archive.string());
    EXPECT_EQ(names(zip.extractFiles(target.string())), std::vector<std::string>{(target / "top.txt").string()});
    EXPECT_TRUE(log.contains(logging::warning, "Failed to open a stream to extract sub/file.txt to "));
}

TEST_F(VekZipTest, EntriesThatWouldLandOutsideTheTargetAreRefused)
{
    fs::create_directories(folder / "outside");
    orv::test::writeFile(folder / "outside" / "victim.txt", "keep");
    // Both links lie inside the target but lead out of it. Writing through them would change
    // victim.txt or add to its folder.
    fs::create_directory_symlink(folder / "outside", target / "link");
    fs::create_symlink(folder / "outside" / "victim.txt", target / "planted.txt");

    // The names climb with .., also after an ordinary first part or with a backslash, start at a
    // root or drive letter, or pass through the two links. For example, lib/../../escape.txt goes
    // down into 1.2.5/lib, up twice, and would end as plugins/beid/escape.txt.
    ZipBuilder(archive)
        .add("../escape.txt", "bad")
        .add("lib/../../escape.txt", "bad")
        .add("..\\escape.txt", "bad")
        .add("/tmp/absolute.txt", "bad")
        .add("C:/absolute.txt", "bad")
        .addFolder("../escaped-folder/")
        .add("link/victim.txt", "bad")
        .addFolder("link/folder/")
        .add("planted.txt", "bad")
        .add("good.txt", "good")
        .close();
    VekZip zip(archive.string());
    EXPECT_EQ(names(zip.extractFiles(target.string())), std::vector<std::string>{(target / "good.txt").string()});
    EXPECT_EQ(readFile(folder / "outside" / "victim.txt"), "keep");
    EXPECT_EQ(treeOf(folder / "outside"), std::vector<std::string>{"victim.txt"});
    // There is no escape.txt beside 1.2.5, and both links are still in place. The tree names link
    // without a slash and does not descend into it.
    EXPECT_EQ(treeOf(folder / "plugins"), (std::vector<std::string>{"beid/", "beid/1.2.5/", "beid/1.2.5/good.txt",
                                                                 "beid/1.2.5/link", "beid/1.2.5/planted.txt"}));
    EXPECT_TRUE(log.contains(logging::warning, "Refusing to extract ../escape.txt: it would land outside "));
}

TEST_F(VekZipTest, NamesThatDifferOnlyInCaseEachGetTheirOwnBytes)
{
    // A lookup that ignored case would find the first entry for both names and write its bytes
    // twice.
    ZipBuilder(archive).add("Readme.txt", "first").add("README.TXT", "second").close();
    VekZip zip(archive.string());
    EXPECT_EQ(zip.extractFiles(target.string()).size(), 2u);
    EXPECT_EQ(readFile(target / "Readme.txt"), "first");
    EXPECT_EQ(readFile(target / "README.TXT"), "second");

    // Extracting one entry by its name takes exactly that name.
    fs::remove_all(target);
    fs::create_directories(target);
    const auto entries = zip.listFiles();
    EXPECT_EQ(zip.extractFile(entries[1], target.string()), target / "README.TXT");
    EXPECT_EQ(treeOf(target), std::vector<std::string>{"README.TXT"});
    EXPECT_EQ(readFile(target / "README.TXT"), "second");
}

TEST_F(VekZipTest, DamagedEntriesAreErrorsAndLeaveNoFile)
{
    const std::string content = "container library bytes";
    // A wrong checksum shows only after the last byte has been read, whereas the second entry
    // already fails while being inflated. Neither may leave a partial file behind.
    ZipBuilder(archive)
        .addStoredWithCrc("bad-crc.so", content, crc_of(content) ^ 1)
        .addRawDeflated("bad-stream.so", std::string("\xff\xff\xff\xff\xff\xff", 6), 100, 0)
        .addStoredWithCrc("good.so", content, crc_of(content))
        .close();
    VekZip zip(archive.string());
    EXPECT_EQ(names(zip.extractFiles(target.string())), std::vector<std::string>{(target / "good.so").string()});
    EXPECT_EQ(treeOf(target), std::vector<std::string>{"good.so"});
    EXPECT_TRUE(log.contains(logging::warning, "Failed to extract bad-crc.so to "));
    EXPECT_TRUE(log.contains(logging::warning, "Failed to extract bad-stream.so to "));
}

TEST_F(VekZipTest, NamesOf256BytesOrMoreAreNotExtracted)
{
    // 255 bytes is the longest name accepted and 256 the first refused. The warning shows that the
    // long name already fails when its entry is looked up.
    const std::string longName = std::string(256, 'n');
    ZipBuilder(archive).add(longName, "x").add(std::string(255, 'o'), "y").close();
    VekZip zip(archive.string());
    EXPECT_EQ(names(zip.extractFiles(target.string())), std::vector<std::string>{(target / std::string(255, 'o')).string()});
    EXPECT_TRUE(log.contains(logging::warning, "Failed to locate the file " + longName));
}

}  // namespace
