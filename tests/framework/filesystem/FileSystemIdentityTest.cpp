/*
 * Checks that a guard object gives one thread another user's file-system rights and takes them
 * away again at the end of its scope. The tests create folders in places that only root, or only
 * the user, may write to, and compare the error codes. A second thread shows that the change does
 * not spread to the whole process. Tests built on the fixture need root and are skipped otherwise.
 */
#include "framework/filesystem/FileSystemIdentity.hpp"

#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <future>

namespace {

namespace fs = std::filesystem;
using framework::filesystem::owner_of;
using framework::filesystem::ScopedFileSystemIdentity;

// Serves as both the user id and the group id.
constexpr uid_t user = 65534;

// A folder of root (0755) holding one of the user (0755) and one of root's group only (0770).
class FileSystemIdentityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0) {
            GTEST_SKIP() << "taking another file-system identity needs root";
        }
        // The user must be able to pass through the temporary folder to reach "users", but not to
        // write in it.
        fs::permissions(folder.path(), fs::perms(0755));
        fs::create_directory(users);
        ASSERT_EQ(::chown(users.c_str(), user, user), 0);
        fs::create_directory(rootGroup);
        // The mode is set in a step of its own, because the one given by create_directory depends
        // on the umask.
        fs::permissions(rootGroup, fs::perms(0770));
    }

    // Returns the error code instead of a plain failure, so a test can tell a refusal (EACCES)
    // from, say, a missing parent.
    static int make_folder(const fs::path& path) { return ::mkdir(path.c_str(), 0755) == 0 ? 0 : errno; }

    orv::test::TempFolder folder;
    fs::path users = folder / "users";
    fs::path rootGroup = folder / "root-group";
};

TEST_F(FileSystemIdentityTest, ThreadWorksWithTheUsersRightsUntilTheGuardEnds)
{
    // A thread made while the guard holds would inherit its identity: this one is made before.
    std::promise<void> go;
    // launch::async is needed: a deferred task would run inside get() on the calling thread, and
    // so under the guard.
    std::future<int> other = std::async(std::launch::async, [&] {
        go.get_future().wait();
        return make_folder(folder / "by-another-thread");
    });
    {
        const ScopedFileSystemIdentity guard(user, user);
        EXPECT_TRUE(guard.active());
        EXPECT_EQ(make_folder(users / "new"), 0);
        EXPECT_EQ(make_folder(folder / "not-the-users"), EACCES);
        // Root's own groups are left behind too.
        EXPECT_EQ(make_folder(rootGroup / "x"), EACCES);

        // Other threads keep the process's identity meanwhile.
        go.set_value();
        EXPECT_EQ(other.get(), 0);
    }
    // Both owner ids are the user's, so the guard changes who owns new entries and not only what
    // is permitted.
    EXPECT_EQ(owner_of(users / "new"), std::make_pair(user, static_cast<gid_t>(user)));
    EXPECT_EQ(owner_of(folder / "by-another-thread").first, 0u);
    EXPECT_EQ(make_folder(folder / "after"), 0);
    EXPECT_EQ(make_folder(rootGroup / "after"), 0);
}

TEST_F(FileSystemIdentityTest, GuardEndsWhenAnExceptionLeaves)
{
    try {
        const ScopedFileSystemIdentity guard(user, user);
        // Unwinding destroys the guard before the handler runs, so the folder made afterwards is
        // created with root's rights again.
        throw std::runtime_error("work failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(make_folder(folder / "after"), 0);
}

TEST(FileSystemIdentity, OwnerOfMissingPathRaises)
{
    orv::test::TempFolder folder;
    EXPECT_THROW(owner_of(folder / "missing"), fs::filesystem_error);
}

}  // namespace
