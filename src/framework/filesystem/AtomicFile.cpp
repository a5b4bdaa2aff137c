#include "framework/filesystem/AtomicFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

namespace framework::filesystem {
namespace {

[[noreturn]] void write_error(const char* message, const std::filesystem::path& path, int error)
{
    FRAMEWORK_THROW(FileWriteException(message)
                    << tag<FileWriteException::path_tag>(path.string())
                    << tag<FileWriteException::system_error_tag>(std::error_code(error, std::generic_category())));
}

std::string temporary_name(const std::string& name)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    std::string suffix(8, 'x');
    for (auto& letter : suffix) {
        letter = letters[pick(random)];
    }
    return "." + name + "." + suffix;
}

// Removes the temporary file unless it was renamed into place.
class TemporaryEntry {
public:
    TemporaryEntry(int folder, std::string name, int fd) : folder_(folder), name_(std::move(name)), fd_(fd) {}
    ~TemporaryEntry()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (!committed_) {
            ::unlinkat(folder_, name_.c_str(), 0);
        }
    }
    TemporaryEntry(const TemporaryEntry&) = delete;
    TemporaryEntry& operator=(const TemporaryEntry&) = delete;

    int folder_;
    std::string name_;
    int fd_;
    bool committed_ = false;
};

}  // namespace

namespace detail {

void write_file_atomically_at(int folder, const std::filesystem::path& path, const std::string& content, mode_t mode,
                              std::optional<std::pair<uid_t, gid_t>> owner)
{
    const std::string name = path.filename().string();
    std::string temporaryName;
    int fd = -1;
    // O_EXCL and O_NOFOLLOW: the temporary name never reuses an entry someone placed there.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporaryName = temporary_name(name);
        fd = ::openat(folder, temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        write_error("Cannot create a temporary file.", path, errno);
    }
    TemporaryEntry temporary(folder, temporaryName, fd);

    if (owner && ::fchown(fd, owner->first, owner->second) != 0) {
        write_error("Cannot set the file owner.", path, errno);
    }
    if (::fchmod(fd, mode) != 0) {
        write_error("Cannot set the file mode.", path, errno);
    }
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            write_error("Cannot write the file.", path, errno);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (::fsync(fd) != 0) {
        write_error("Cannot flush the file.", path, errno);
    }
    const int closed = ::close(fd);
    temporary.fd_ = -1;
    if (closed != 0) {
        write_error("Cannot close the file.", path, errno);
    }
    // rename replaces a link at the name itself, never what it points to.
    if (::renameat(folder, temporaryName.c_str(), folder, name.c_str()) != 0) {
        write_error("Cannot replace the file.", path, errno);
    }
    temporary.committed_ = true;
    // Make the rename itself durable; a failure here leaves the new content in place.
    ::fsync(folder);
}

}  // namespace detail

void writeFileAtomically(const std::filesystem::path& path, const std::string& content, mode_t mode)
{
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        write_error("Cannot create a temporary file.", path, errno);
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    detail::write_file_atomically_at(fd, path, content, mode, std::nullopt);
}

}  // namespace framework::filesystem
