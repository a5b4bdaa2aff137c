/*
 * Switches the calling thread's file-system user, group and supplementary groups, and puts them
 * back when the object goes. The constructor saves the old values, marks the object active, makes
 * the changes and reads the ids back; on failure it restores and throws. The destructor uses the
 * same restore, which does nothing unless the object is active.
 */
#include "framework/filesystem/FileSystemIdentity.hpp"

#include "framework/BasicException.hpp"
#include "framework/logging/Log.hpp"

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace framework::filesystem {

// The header only declares this type, so code that includes just the header has to catch it as
// runtime_exception.
class FileSystemIdentityException : public runtime_exception {
public:
    using runtime_exception::runtime_exception;
};

namespace {

// glibc's setgroups changes every thread of the process; the system call changes only this one.
int set_thread_groups(const std::vector<gid_t>& groups)
{
    return static_cast<int>(syscall(SYS_setgroups, groups.size(), groups.empty() ? nullptr : groups.data()));
}

// setfsuid and setfsgid report no error; asking with an invalid id returns the current one.
uid_t current_fsuid() { return static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1))); }
gid_t current_fsgid() { return static_cast<gid_t>(setfsgid(static_cast<gid_t>(-1))); }

}  // namespace

ScopedFileSystemIdentity::ScopedFileSystemIdentity(uid_t uid, gid_t gid)
{
    if (geteuid() != 0) {
        return;
    }
    previousUid_ = current_fsuid();
    previousGid_ = current_fsgid();
    // With size 0, getgroups returns only the number of groups; the second call fills the list.
    const int count = getgroups(0, nullptr);
    if (count > 0) {
        previousGroups_.resize(static_cast<std::size_t>(count));
        previousGroups_.resize(static_cast<std::size_t>(getgroups(count, previousGroups_.data())));
    }
    // Set before the first change, because restore acts only when active. The failure paths must
    // call it themselves: a constructor that throws gets no destructor call.
    active_ = true;
    if (set_thread_groups({}) != 0) {
        restore();
        FRAMEWORK_THROW(FileSystemIdentityException("Failed to drop the supplementary groups"));
    }
    setfsgid(gid);
    setfsuid(uid);
    // The two calls above report no error, so only reading the ids back shows whether they took
    // effect.
    if (current_fsgid() != gid || current_fsuid() != uid) {
        restore();
        FRAMEWORK_THROW(FileSystemIdentityException("Failed to take the file-system identity"));
    }
}

ScopedFileSystemIdentity::~ScopedFileSystemIdentity() { restore(); }

void ScopedFileSystemIdentity::restore() noexcept
{
    if (!active_) {
        return;
    }
    active_ = false;
    setfsuid(previousUid_);
    setfsgid(previousGid_);
    // This function is noexcept and also runs in the destructor, so a failure is logged and not
    // thrown.
    if (set_thread_groups(previousGroups_) != 0) {
        FRAMEWORK_LOG(logging::channel_framework, logging::error, "Failed to restore the supplementary groups of the thread");
    }
}

std::pair<uid_t, gid_t> owner_of(const std::filesystem::path& path)
{
    struct stat status {};
    // stat follows links, so a link whose target is missing raises the exception too.
    if (::stat(path.c_str(), &status) != 0) {
        throw std::filesystem::filesystem_error("stat", path, std::error_code(errno, std::generic_category()));
    }
    return {status.st_uid, status.st_gid};
}

}  // namespace framework::filesystem
