#include "framework/filesystem/AtomicFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <system_error>
#include <vector>

namespace framework::filesystem {
namespace {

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
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
        }
    }
    return 022;
}

bool write_all(int fd, const std::string& content)
{
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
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
bool copy_attributes(int fd, const std::filesystem::path& path)
{
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        if ((existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) &&
            ::fchown(fd, existing.st_uid, existing.st_gid) != 0 && errno != EPERM) {
            return false;
        }
        return ::fchmod(fd, existing.st_mode & 07777) == 0;
    }
    return ::fchmod(fd, 0666 & ~current_umask()) == 0;
}

bool set_attributes(int fd, const std::filesystem::path& path, std::optional<mode_t> mode)
{
    return mode ? ::fchmod(fd, *mode) == 0 : copy_attributes(fd, path);
}

enum class Placement { replace, create };

void place_atomically(const std::filesystem::path& path, const std::string& content, std::optional<mode_t> mode,
                      Placement placement)
{
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');

    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        fail(path, errno);
    }
    int error = 0;
    const auto failed = [&error] {
        error = errno;
        return false;
    };
    bool ok = set_attributes(fd, path, mode) || failed();
    ok = ok && (write_all(fd, content) || failed());
    ok = ok && (::fsync(fd) == 0 || failed());
    const bool closed = ::close(fd) == 0;
    ok = ok && (closed || failed());
    if (placement == Placement::replace) {
        ok = ok && (::rename(name.data(), path.c_str()) == 0 || failed());
    } else {
        // A hard link fails when the name is taken, so nothing there is ever replaced; the
        // temporary name goes either way.
        ok = ok && (::link(name.data(), path.c_str()) == 0 || failed());
        ::unlink(name.data());
    }
    if (!ok) {
        ::unlink(name.data());
        if (placement == Placement::create && error == EEXIST) {
            fail<FileExistsException>(path, error);
        }
        fail(path, error);
    }
    // Makes the new name itself durable; the new content is in place already, so a failure
    // here is not reported.
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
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

}  // namespace framework::filesystem
