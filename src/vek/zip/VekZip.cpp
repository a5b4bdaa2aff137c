/*
 * Lists and extracts the entries of a zip archive through minizip, which keeps one current entry
 * per open handle. Both listing and extraction move that position, so calls on one object must not
 * overlap. The public methods place it on an entry, read that entry's ZipFileInfo and pass it to
 * extractCurrent, which checks the destination, copies the data and returns the written path. An
 * empty path means that nothing was written, whether the entry was skipped, was a folder or
 * failed.
 */
#include "vek/zip/VekZip.hpp"

#include "framework/filesystem/ConfinedPath.hpp"
#include "framework/logging/Log.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem/operations.hpp>
#include <minizip/unzip.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace orv::vek::zip {
namespace {

namespace fs = boost::filesystem;
namespace logging = framework::logging;

// Larger than max_entry_name, so a name that is too long still arrives with enough characters to
// be recognised as such.
constexpr std::size_t name_buffer_size = 512;
// minizip's limit for looking an entry up by name; longer names are never extracted.
constexpr std::size_t max_entry_name = 256;
// Entries are copied in pieces of this size, so memory use does not grow with the size of an
// entry.
constexpr unsigned copy_buffer_size = 8192;

[[noreturn]] void could_not_read_file_info()
{
    FRAMEWORK_LOG(logging::channel_core, logging::error, "Could not read file info");
    FRAMEWORK_THROW(framework::InvalidArgumentException("Could not read file info"));
}

// Describes the entry at the archive's current position and leaves the position alone. A name of
// 600 bytes is cut to 511 characters, which still exceeds max_entry_name, so a cut name is never
// used for extraction.
ZipFileInfo read_current_entry(unzFile archive)
{
    unz_file_info64 info{};
    char name[name_buffer_size] = {};
    if (unzGetCurrentFileInfo64(archive, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
        could_not_read_file_info();
    }
    ZipFileInfo entry;
    // The stored length, not the C string: a NUL inside a name must not shorten it unseen.
    entry.name.assign(name, std::min<std::size_t>(info.size_filename, name_buffer_size - 1));
    entry.compressed_size = info.compressed_size;
    entry.uncompressed_size = info.uncompressed_size;
    entry.year = info.tmu_date.tm_year;
    entry.month = info.tmu_date.tm_mon;
    entry.day = info.tmu_date.tm_mday;
    entry.hour = info.tmu_date.tm_hour;
    entry.minute = info.tmu_date.tm_min;
    entry.second = info.tmu_date.tm_sec;
    // A DOS date and time fill 32 bits, so the cast loses nothing even where minizip's field is
    // wider.
    entry.dos_date = static_cast<std::uint32_t>(info.dosDate);
    return entry;
}

// Repeats write until everything is out, since one call may accept only a part: if 5000 of 8192
// bytes are taken, the next round starts 5000 bytes further with 3192 left. A call interrupted by
// a signal is repeated. On any other error the bytes already written stay in the file, and the
// caller has to remove it.
bool write_all(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

void warn_locate(const std::string& name)
{
    FRAMEWORK_LOG(logging::channel_core, logging::warning, "Failed to locate the file " << name);
}

}  // namespace

VekZip::VekZip(const boost::filesystem::path& path) : path_(path)
{
    if (!fs::exists(path) || !boost::iequals(path.extension().string(), ".zip")) {
        FRAMEWORK_LOG(logging::channel_core, logging::error, path << " is not a valid zip file");
        FRAMEWORK_THROW(framework::InvalidArgumentException("Not a valid zip file"));
    }
    // The destructor does not run when a constructor throws, which is fine here because a failed
    // open leaves no handle to close.
    archive_ = unzOpen64(path.c_str());
    if (archive_ == nullptr) {
        FRAMEWORK_LOG(logging::channel_core, logging::error, "Failed to open zip file " << path);
        FRAMEWORK_THROW(framework::InvalidArgumentException("Failed to open the zip file"));
    }
}

VekZip::~VekZip()
{
    if (archive_ != nullptr) {
        unzClose(archive_);
    }
}

// Walks the archive from its first entry, so the result does not depend on earlier calls. The
// position is left at the end of the list, and a caller must set it again before reading an entry.
std::vector<ZipFileInfo> VekZip::listFiles()
{
    std::vector<ZipFileInfo> entries;
    unzGoToFirstFile(archive_);
    for (;;) {
        entries.push_back(read_current_entry(archive_));
        const int next = unzGoToNextFile(archive_);
        if (next == UNZ_END_OF_LIST_OF_FILE) {
            return entries;
        }
        if (next != UNZ_OK) {
            could_not_read_file_info();
        }
    }
}

std::vector<boost::filesystem::path> VekZip::extractFiles(const boost::filesystem::path& target)
{
    const auto entries = listFiles();
    std::vector<fs::path> written;
    // Entries are visited in place rather than looked up by name, so that names which differ only
    // in letter case each give their own bytes.
    for (std::size_t index = 0; index < entries.size(); ++index) {
        // The position moves at the top of each round, so an entry skipped with continue below
        // cannot shift the archive against the list. Entry number index and the archive's current
        // entry must stay the same one.
        if ((index == 0 ? unzGoToFirstFile(archive_) : unzGoToNextFile(archive_)) != UNZ_OK) {
            break;
        }
        if (entries[index].name.size() >= max_entry_name) {
            warn_locate(entries[index].name);
            continue;
        }
        if (auto path = extractCurrent(entries[index], target); !path.empty()) {
            written.push_back(std::move(path));
        }
    }
    return written;
}

boost::filesystem::path VekZip::extractFile(const ZipFileInfo& info, const boost::filesystem::path& target)
{
    // The lookup takes a C string, which ends at the first NUL: a name "a", NUL, "b" would find
    // the entry "a" instead. The last argument, 1, makes the comparison case-sensitive.
    if (info.name.size() >= max_entry_name || info.name.find('\0') != std::string::npos ||
        unzLocateFile(archive_, info.name.c_str(), 1) != UNZ_OK) {
        warn_locate(info.name);
        return {};
    }
    // The details are read again from the entry found, so only the name of the caller's info has
    // any effect.
    return extractCurrent(read_current_entry(archive_), target);
}

// Extracts the archive's current entry. The info must describe that same entry, because it
// supplies the name while the data comes from the archive's position.
boost::filesystem::path VekZip::extractCurrent(const ZipFileInfo& info, const boost::filesystem::path& target)
{
    const std::string& name = info.name;
    // Archives made on macOS keep their metadata under this name. These entries are passed over
    // without a log line.
    if (boost::starts_with(name, "__MACOSX")) {
        return {};
    }
    // A folder entry has its own path checked below, a file entry the folder that holds it: for
    // "a/b.txt" that is "a" below the target. The last part of a file's path is left to O_NOFOLLOW
    // at the open.
    const bool folder = !name.empty() && (name.back() == '/' || name.back() == '\\');
    const fs::path destination = target / name;
    // The entry, and the folder it lands in with any links on the way, must stay below the target.
    if (!framework::filesystem::is_confined_relative_path(name) ||
        !framework::filesystem::is_below(target.string(), (folder ? destination : destination.parent_path()).string())) {
        FRAMEWORK_LOG(logging::channel_core, logging::warning,
                      "Refusing to extract " << name << ": it would land outside " << target);
        return {};
    }
    if (folder) {
        // Creates one level only, so for "a/b/" the folder "a" must exist by then. A folder that
        // is already there is accepted.
        fs::create_directory(destination);
        return {};
    }

    FRAMEWORK_LOG(logging::channel_core, logging::info, "Extracting " << name << " to " << destination);
    if (unzOpenCurrentFile(archive_) != UNZ_OK) {
        FRAMEWORK_LOG(logging::channel_core, logging::warning, "Failed to open the current selected file in the archive");
        return {};
    }
    // A link planted at the destination is not followed.
    const int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    // The entry was opened first, so it has to be closed again on this path too.
    if (fd < 0) {
        unzCloseCurrentFile(archive_);
        FRAMEWORK_LOG(logging::channel_core, logging::warning,
                      "Failed to open a stream to extract " << name << " to " << destination);
        return {};
    }

    std::vector<char> buffer(copy_buffer_size);
    bool complete = true;
    for (;;) {
        const int read = unzReadCurrentFile(archive_, buffer.data(), copy_buffer_size);
        if (read == 0) {
            break;
        }
        // A negative result is a damaged entry, not its end.
        if (read < 0 || !write_all(fd, buffer.data(), static_cast<std::size_t>(read))) {
            complete = false;
            break;
        }
    }
    // Closing the entry checks its CRC once it was read to the end.
    complete = unzCloseCurrentFile(archive_) == UNZ_OK && complete;
    // The call stands to the left of && so that the descriptor is closed after a failed copy as
    // well. Its result counts because some file systems report a write error only at close.
    complete = ::close(fd) == 0 && complete;
    if (!complete) {
        ::unlink(destination.c_str());
        FRAMEWORK_LOG(logging::channel_core, logging::warning, "Failed to extract " << name << " to " << destination);
        return {};
    }
    return destination;
}

}  // namespace orv::vek::zip
