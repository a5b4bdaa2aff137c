#include "framework/filesystem/AtomicFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace framework::filesystem {
namespace {

template <class E = FileWriteException>
[[noreturn]] void fail(const char* message, const std::filesystem::path& path, int error)
{
    FRAMEWORK_THROW(E(message) << tag<FileWriteException::path_tag>(path.string())
                               << tag<FileWriteException::system_error_tag>(
                                      std::error_code(error, std::generic_category())));
}

// Removes the temporary file unless it was renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
    ~TemporaryFile()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (!committed_) {
            ::unlink(path_.c_str());
        }
    }
    std::string path_;
    int fd_ = -1;
    bool committed_ = false;
};

enum class Placement { replace, create };

void writeAtomically(const std::filesystem::path& path, const std::string& content, mode_t mode, Placement placement)
{
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        fail("Cannot create a temporary file.", path, errno);
    }
    TemporaryFile temporary(pattern);
    temporary.fd_ = fd;

    if (::fchmod(fd, mode) != 0) {
        fail("Cannot set the file mode.", path, errno);
    }
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("Cannot write the file.", path, errno);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (::fsync(fd) != 0) {
        fail("Cannot flush the file.", path, errno);
    }
    const int closed = ::close(fd);
    temporary.fd_ = -1;
    if (closed != 0) {
        fail("Cannot close the file.", path, errno);
    }
    if (placement == Placement::create) {
        // A hard link fails when the name is taken, so no existing file is ever replaced.
        if (::link(pattern.c_str(), path.c_str()) != 0) {
            if (errno == EEXIST) {
                fail<FileExistsException>("The file exists already.", path, errno);
            }
            fail("Cannot create the file.", path, errno);
        }
    } else {
        if (::rename(pattern.c_str(), path.c_str()) != 0) {
            fail("Cannot replace the file.", path, errno);
        }
        temporary.committed_ = true;
    }
    // Make the new name itself durable; a failure here leaves the new content in place.
    if (const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY); folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
}

}  // namespace

void writeFileAtomically(const std::filesystem::path& path, const std::string& content, mode_t mode)
{
    writeAtomically(path, content, mode, Placement::replace);
}

void createFileAtomically(const std::filesystem::path& path, const std::string& content, mode_t mode)
{
    writeAtomically(path, content, mode, Placement::create);
}

}  // namespace framework::filesystem
