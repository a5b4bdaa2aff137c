/*
 * Checks that an atomic write leaves exactly the given text in the file, and that writing into a
 * folder that does not exist raises VekIoException with the underlying error nested in it.
 */
#include "vek/config/AtomicFile.hpp"

#include "vek/VekException.hpp"
#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ServiceAtomicFile, WritesAndRaisesTheServiceError)
{
    orv::test::TempFolder folder;
    orv::vek::config::write_file_atomically((folder / "orv.json").string(), "{}");
    EXPECT_EQ(orv::test::readFile(folder / "orv.json"), "{}");
    try {
        orv::vek::config::write_file_atomically((folder / "missing" / "orv.json").string(), "{}");
        FAIL() << "wrote into a missing folder";
    } catch (const orv::vek::VekIoException& e) {
        EXPECT_STREQ(e.what(), "Failed to write the file");
        EXPECT_TRUE(e.nested());
    }
}

}  // namespace
