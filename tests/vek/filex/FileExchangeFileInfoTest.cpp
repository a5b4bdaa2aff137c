/*
 * Checks the record that describes one path, and the MIME type worked out from such a record.
 * Records are built from an entity, a type and a path, then questioned about real files, so that
 * changes made on disk after construction show up. Folders and absent paths give an empty
 * extension and size 0 instead of an error, and the MIME lookup then falls back to
 * application/octet-stream.
 */
#include "vek/filex/FileExchangeFileInfo.hpp"
#include "vek/filex/MimeType.hpp"

#include "support/TempFolder.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>
#include <sys/time.h>

namespace {

namespace filex = orv::vek::filex;

filex::FileExchangeFileInfo info(const std::filesystem::path& path)
{
    return filex::FileExchangeFileInfo("invoices", "pdf", boost::filesystem::path(path.string()));
}

// utimes takes the access time first and the modification time second; both are set to the same
// whole second. A failed assertion leaves only this helper, so the calling test still runs on.
void setModificationTime(const std::filesystem::path& path, long seconds)
{
    const timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimes(path.c_str(), times), 0);
}

TEST(FileExchangeFileInfo, DescribesARegularFile)
{
    orv::test::TempFolder folder;
    const auto path = folder / "Report.2024.PDF";
    orv::test::writeFile(path, "12345");
    setModificationTime(path, 1700000000);
    const auto record = info(path);
    EXPECT_EQ(record.entity, "invoices");
    EXPECT_EQ(record.type, "pdf");
    // The name keeps its case and its inner dots, and the extension starts at the last dot:
    // ".PDF", not ".2024.PDF". Since the case is kept here, the MIME lookup has to ignore it by
    // itself.
    EXPECT_EQ(record.getName(), "Report.2024.PDF");
    EXPECT_EQ(record.getExtension(), ".PDF");
    EXPECT_EQ(record.getSize(), 5u);
    EXPECT_EQ(boost::posix_time::to_iso_extended_string(record.getLastModificationTime()), "2023-11-14T22:13:20");
    // The record made above is asked again after the file changed, so the time must be read at the
    // call, not stored at construction. Both expected texts are in UTC: 1700000000 seconds is
    // 22:13:20 on 2023-11-14.
    setModificationTime(path, 0);
    EXPECT_EQ(boost::posix_time::to_iso_extended_string(record.getLastModificationTime()), "1970-01-01T00:00:00");
}

TEST(FileExchangeFileInfo, FoldersAndVanishedPathsGiveNeutralValues)
{
    orv::test::TempFolder folder;
    // The dot in the folder's name would give ".dir" if only the text of the path counted.
    std::filesystem::create_directory(folder / "sub.dir");
    const auto dir = info(folder / "sub.dir");
    EXPECT_EQ(dir.getName(), "sub.dir");
    EXPECT_EQ(dir.getExtension(), "");
    EXPECT_EQ(dir.getSize(), 0u);

    // This path was never created. The name still comes from the path, and the time falls back to
    // the start of 1970, the same answer as for a real file with time 0.
    const auto gone = info(folder / "gone.txt");
    EXPECT_EQ(gone.getName(), "gone.txt");
    EXPECT_EQ(gone.getExtension(), "");
    EXPECT_EQ(gone.getSize(), 0u);
    EXPECT_EQ(gone.getLastModificationTime(), boost::posix_time::ptime(boost::gregorian::date(1970, 1, 1)));
}

TEST(MimeType, ByExtensionIgnoringCaseWithOctetStreamOtherwise)
{
    orv::test::TempFolder folder;
    const struct {
        const char* name;
        const char* type;
    } cases[] = {
        {"a.pdf", "application/pdf"},
        {"a.PDF", "application/pdf"},
        {"a.doc", "application/msword"},
        {"a.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"a.xls", "application/vnd.ms-excel"},
        {"a.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"a.ppt", "application/vnd.ms-powerpoint"},
        {"a.pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"a.jpg", "image/jpeg"},
        {"a.JPEG", "image/jpeg"},
        {"a.tiff", "image/tiff"},
        {"a.tif", "application/octet-stream"},
        {"a.png", "image/png"},
        {"a.gif", "image/gif"},
        {"a.bmp", "image/bmp"},
        {"a.txt", "text/plain"},
        {"a.html", "text/html"},
        {"a.Htm", "text/html"},
        {"noextension", "application/octet-stream"},
        {"a.exe", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        // The file must exist, because an absent one reports no extension. It is left empty, so
        // the type can come only from the name; a.tif gets the default although a.tiff is listed.
        orv::test::writeFile(folder / c.name, "");
        EXPECT_EQ(filex::get_mime_type(info(folder / c.name)), c.type) << c.name;
    }
    // A folder reports no extension, so even the ending .pdf leads to the default type.
    std::filesystem::create_directory(folder / "folder.pdf");
    EXPECT_EQ(filex::get_mime_type(info(folder / "folder.pdf")), "application/octet-stream");
}

}  // namespace
