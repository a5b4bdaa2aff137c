#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <system_error>

namespace framework::filesystem {

// A file being written in place of `target`: its bytes go to a hidden temporary file (".<name>.
// <random>") in the target's folder, which becomes the target only at commit(), after it is
// flushed to disk. Until then the target is untouched, and a pending file that is dropped is
// removed, so a failed or cut-off write leaves nothing behind. A link at the target is replaced,
// never written through. Not copyable; one writer.
class PendingFile {
public:
    // Creates the temporary file with `mode` (less the umask); error() tells whether that failed.
    PendingFile(std::filesystem::path target, mode_t mode);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // The first failure so far (creating, writing, committing); none while all went well.
    const std::error_code& error() const { return error_; }
    const std::filesystem::path& target() const { return target_; }

    // Appends the bytes; false (and error() set) when they could not all be written.
    bool write(const void* data, std::size_t size);
    // Gives the file exactly these permission bits (the umask aside).
    bool setMode(mode_t mode);
    // Copies the rest of the open file `fd` after what was written; false on a failure.
    bool copyFrom(int fd);
    // Flushes the file and puts it at the target: replacing what is there, or, with `replace`
    // false, failing with EEXIST when the name is taken. false (and error() set) on a failure,
    // and the temporary file is gone.
    bool commit(bool replace);

private:
    bool fail(int error);
    void discard() noexcept;

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int fd_ = -1;
    std::error_code error_;
};

// Copies the regular file at `source` to `target`, which must not exist: a failed copy leaves
// nothing at the target (EEXIST when something is there). A folder gives EISDIR, any other kind
// ENOTSUP. The copy gets the source's permission bits.
std::error_code copy_regular_file(const std::filesystem::path& source, const std::filesystem::path& target);

// Moves `source` to `target`, replacing a file there. Across file systems a regular file is
// copied (as copy_regular_file does, but replacing) and the source then removed; a folder there
// gives EISDIR, and nothing changes.
std::error_code move_replacing(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace framework::filesystem
