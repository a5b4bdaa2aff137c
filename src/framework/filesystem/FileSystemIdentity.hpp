#pragma once

#include <sys/types.h>

#include <filesystem>
#include <utility>
#include <vector>

namespace framework::filesystem {

class FileSystemIdentityException;

// While it lives, file-system calls of the calling thread are made with the file-system identity
// of (uid, gid) and no supplementary groups (setfsuid, setfsgid and the thread's own setgroups),
// so that a service running as root works in a user's folders with that user's rights and what it
// creates there is the user's. Other threads keep the process's identity. In a process that is
// not root nothing changes (it has no rights beyond its own). Not nestable; one per thread. A
// thread started meanwhile inherits the identity, so the guarded work starts none.
class ScopedFileSystemIdentity {
public:
    // Raises FileSystemIdentityException when the identity cannot be taken (nothing stays changed).
    ScopedFileSystemIdentity(uid_t uid, gid_t gid);
    ~ScopedFileSystemIdentity();
    ScopedFileSystemIdentity(const ScopedFileSystemIdentity&) = delete;
    ScopedFileSystemIdentity& operator=(const ScopedFileSystemIdentity&) = delete;

    // Whether the identity was changed (the process is root).
    bool active() const { return active_; }

private:
    void restore() noexcept;

    bool active_ = false;
    uid_t previousUid_ = 0;
    gid_t previousGid_ = 0;
    std::vector<gid_t> previousGroups_;
};

// The owner (uid, gid) of a path, links followed; raises std::filesystem::filesystem_error.
std::pair<uid_t, gid_t> owner_of(const std::filesystem::path& path);

}  // namespace framework::filesystem
