/*
 * Pins the access mode in both its forms: as text, one word for each value from 0 to 7, and as
 * read from the permission bits of real files. The file tests set bits with chmod and read them
 * back through mode_of. An absent path reads as none, while a path that cannot be resolved throws.
 */
#include "vek/filex/AccessMode.hpp"

#include "framework/BasicException.hpp"
#include "support/TempFolder.hpp"

#include <boost/filesystem/exception.hpp>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

namespace filex = orv::vek::filex;

filex::access_mode_t mode_of(const std::filesystem::path& path)
{
    return filex::get_access_mode(boost::filesystem::path(path.string()));
}

TEST(AccessMode, TextsOfTheEightModesAndNoOther)
{
    // The index is the numeric value of the mode, so the order matters: 3 must read "x" and 4
    // "rw".
    const char* texts[] = {"none", "r", "w", "x", "rw", "rx", "wx", "rwx"};
    for (int value = 0; value < 8; ++value) {
        EXPECT_EQ(filex::access_mode_to_string(static_cast<filex::access_mode_t>(value)), texts[value]);
    }
    for (int value : {8, -1}) {
        try {
            filex::access_mode_to_string(static_cast<filex::access_mode_t>(value));
            ADD_FAILURE() << value;
        } catch (const framework::InvalidArgumentException& e) {
            EXPECT_STREQ(e.what(), "Invalid access mode type");
        }
    }
}

TEST(AccessMode, FromTheOwnerPermissionBitsOfRealFiles)
{
    orv::test::TempFolder folder;
    const auto file = folder / "file";
    orv::test::writeFile(file, "x");
    // Execute is not simply carried over: 0700 gives rwx, but 0777, 0755 and 04700 give rw, and
    // 0100 alone gives none.
    const struct {
        mode_t mode;
        filex::access_mode_t expected;
    } cases[] = {
        {0666, filex::rw},  {0644, filex::rw},  {0444, filex::r},   {0400, filex::r},    {0777, filex::rw},
        {0755, filex::rw},  {0700, filex::rwx}, {0500, filex::rx},  {0555, filex::rx},   {0300, filex::wx},
        {0200, filex::w},   {0100, filex::none}, {0044, filex::none}, {0000, filex::none}, {04700, filex::rw},
    };
    for (const auto& c : cases) {
        // A failed chmod would leave the previous row's bits on the file and make the comparison
        // meaningless, so it ends the test.
        ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
        EXPECT_EQ(mode_of(file), c.expected) << std::oct << c.mode;
    }
    EXPECT_EQ(mode_of(folder.path()), filex::rwx);  // mkdtemp makes 0700
    EXPECT_EQ(mode_of(folder / "missing"), filex::none);
    // Looking below a regular file fails with ENOTDIR instead of ENOENT, and must still read as
    // none.
    EXPECT_EQ(mode_of(file / "below-a-file"), filex::none);
}

TEST(AccessMode, OtherFileSystemErrorsReachTheCaller)
{
    orv::test::TempFolder folder;
    // The link points to itself, so following it ends in ELOOP, which is not an absent path.
    std::filesystem::create_symlink("loop", folder / "loop");
    EXPECT_THROW(mode_of(folder / "loop"), boost::filesystem::filesystem_error);
}

}  // namespace
