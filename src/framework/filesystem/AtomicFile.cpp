/*
 * Writes content to a new temporary file in the target's folder and then gives it the final name
 * in one step. The order is attributes, content, flush, close, rename or hard link, and last a
 * flush of the folder. The first step that fails stops the later ones, its error is kept, the
 * temporary name is removed and an exception is raised. File names are looked up relative to an
 * open folder descriptor; the path-based functions open and close one themselves, while the detail
 * function uses its caller's and leaves it open.
 */
#include "framework/filesystem/AtomicFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <random>
#include <system_error>

namespace framework::filesystem {
namespace {

// E picks the exception type, so a caller can tell a taken name from other failures while the tags
// stay the same.
template <class E = FileWriteException>
[[noreturn]] void fail(const std::filesystem::path& path, int error)
{
    FRAMEWORK_THROW(E("Failed to write the file")
                    << tag<FileWriteException::path_tag>(path.string())
                    << tag<FileWriteException::system_error_tag>(std::error_code(error, std::system_category())));
}

// The umask, read without changing it (umask(2) would, for every thread).
mode_t current_umask()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Umask:", 0) == 0) {
            // For "Umask:" followed by a tab and 0022, the text from position 6 is read in base 8;
            // stoul skips the tab and gives 022.
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
        }
    }
    // Used when the status file cannot be read or lacks the line; a new file then gets 0666 & ~022
    // = 0644.
    return 022;
}

bool write_all(int fd, const std::string& content)
{
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped; an
        // interrupted call is simply repeated.
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

// Gives the new file the permission bits (and owner) of the file it replaces.
bool copy_attributes(int fd, int folder, const std::string& name)
{
    struct stat existing {};
    // A link at the name is looked at itself and is not a regular file, so it falls through to the
    // umask default below.
    if (::fstatat(folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(existing.st_mode)) {
        // EPERM is tolerated because an ordinary user may not give files away; the new file then
        // stays the caller's. The owner is set before the mode, since changing the owner can clear
        // the set-user-ID and set-group-ID bits.
        if ((existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) &&
            ::fchown(fd, existing.st_uid, existing.st_gid) != 0 && errno != EPERM) {
            return false;
        }
        return ::fchmod(fd, existing.st_mode & 07777) == 0;
    }
    return ::fchmod(fd, 0666 & ~current_umask()) == 0;
}

bool set_attributes(int fd, int folder, const std::string& name, std::optional<mode_t> mode,
                    std::optional<std::pair<uid_t, gid_t>> owner)
{
    // An owner asked for explicitly must be set: here even EPERM is a failure, unlike in
    // copy_attributes.
    if (owner && ::fchown(fd, owner->first, owner->second) != 0) {
        return false;
    }
    if (mode) {
        return ::fchmod(fd, *mode) == 0;
    }
    // With an owner but no mode, the bits come from the umask and not from the file being
    // replaced.
    return owner ? ::fchmod(fd, 0666 & ~current_umask()) == 0 : copy_attributes(fd, folder, name);
}

// A temporary name beside the target, like mkstemp's, for openat with O_EXCL.
std::string temporary_name(const std::string& name)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    // sizeof counts the closing NUL: 62 characters give 63, so the last index is 63 - 2 = 61.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    std::string suffix(6, 'X');
    for (auto& letter : suffix) {
        letter = letters[pick(random)];
    }
    return "." + name + "." + suffix;
}

// O_EXCL and O_NOFOLLOW: the temporary name never reuses an entry someone placed there.
int create_temporary(int folder, const std::string& name, std::string& temporary)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = temporary_name(name);
        // Mode 0600 keeps the file private until set_attributes gives it its final bits.
        const int fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Only a name collision is worth another try; any other error is returned at once with
        // errno intact.
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

enum class Placement { replace, create };

void place_atomically(int folder, const std::filesystem::path& path, const std::string& content,
                      std::optional<mode_t> mode, std::optional<std::pair<uid_t, gid_t>> owner, Placement placement)
{
    const std::string name = path.filename().string();
    std::string temporary;
    const int fd = create_temporary(folder, name, temporary);
    if (fd < 0) {
        fail(path, errno);
    }
    int error = 0;
    // Saves errno at the failing step, before the close and unlink calls below can overwrite it.
    // It returns false, so "step || failed()" leaves ok false and the later steps are skipped.
    const auto failed = [&error] {
        error = errno;
        return false;
    };
    bool ok = set_attributes(fd, folder, name, mode, owner) || failed();
    ok = ok && (write_all(fd, content) || failed());
    ok = ok && (::fsync(fd) == 0 || failed());
    // Closes whatever happened before, so the descriptor does not leak. The result counts, because
    // some file systems report a delayed write error only here.
    const bool closed = ::close(fd) == 0;
    ok = ok && (closed || failed());
    if (placement == Placement::replace) {
        // rename replaces a link at the name itself, never what it points to.
        ok = ok && (::renameat(folder, temporary.c_str(), folder, name.c_str()) == 0 || failed());
    } else {
        // A hard link fails when the name is taken, so nothing there is ever replaced; the
        // temporary name goes either way.
        ok = ok && (::linkat(folder, temporary.c_str(), folder, name.c_str(), 0) == 0 || failed());
        ::unlinkat(folder, temporary.c_str(), 0);
    }
    // In create mode the temporary name is already gone, and this second unlink has its result
    // ignored.
    if (!ok) {
        ::unlinkat(folder, temporary.c_str(), 0);
        if (placement == Placement::create && error == EEXIST) {
            fail<FileExistsException>(path, error);
        }
        fail(path, error);
    }
    // Makes the new name itself durable; the new content is in place already, so a failure
    // here is not reported.
    ::fsync(folder);
}

void place_atomically(const std::filesystem::path& path, const std::string& content, std::optional<mode_t> mode,
                      Placement placement)
{
    // A bare name such as "notes.txt" has no parent path, so the current folder is opened.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        fail(path, errno);
    }
    // Closes the folder on every way out, including when place_atomically throws.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{folderFd};
    place_atomically(folderFd, path, content, mode, std::nullopt, placement);
}

}  // namespace

void writeFileAtomically(const std::filesystem::path& path, const std::string& content, std::optional<mode_t> mode)
{
    place_atomically(path, content, mode, Placement::replace);
}

void createFileAtomically(const std::filesystem::path& path, const std::string& content, mode_t mode)
{
    place_atomically(path, content, mode, Placement::create);
}

namespace detail {

void write_file_atomically_at(int folder, const std::filesystem::path& path, const std::string& content,
                              std::optional<mode_t> mode, std::optional<std::pair<uid_t, gid_t>> owner)
{
    place_atomically(folder, path, content, mode, owner, Placement::replace);
}

}  // namespace detail

}  // namespace framework::filesystem
