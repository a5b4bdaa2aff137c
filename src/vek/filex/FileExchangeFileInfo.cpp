/*
 * Answers questions about one mapped file by looking at the disk at each call, so two calls may
 * see different states. The accessors do not throw: a failure gives an empty text, 0 or the epoch.
 */
#include "vek/filex/FileExchangeFileInfo.hpp"

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_duration.hpp>
#include <boost/filesystem/operations.hpp>

#include <sys/stat.h>

#include <utility>

namespace orv::vek::filex {

namespace fs = boost::filesystem;

FileExchangeFileInfo::FileExchangeFileInfo(std::string entity, std::string type, fs::path path)
    : entity(std::move(entity)), type(std::move(type)), path(std::move(path))
{
}

std::string FileExchangeFileInfo::getName() const noexcept
{
    // Building the text can throw, and an exception leaving a noexcept function would terminate
    // the process.
    try {
        return path.filename().string();
    } catch (...) {
        return {};
    }
}

std::string FileExchangeFileInfo::getExtension() const noexcept
{
    try {
        boost::system::error_code error;
        // The extension keeps its dot: "report.pdf" gives ".pdf". A folder named "a.b" gives none.
        return fs::is_regular_file(path, error) ? path.extension().string() : std::string();
    } catch (...) {
        return {};
    }
}

std::uint64_t FileExchangeFileInfo::getSize() const noexcept
{
    boost::system::error_code error;
    if (!fs::is_regular_file(path, error)) {
        return 0;
    }
    const auto size = fs::file_size(path, error);
    // The file can vanish after the test above, so the size is used only when reading it
    // succeeded.
    return error ? 0 : static_cast<std::uint64_t>(size);
}

boost::posix_time::ptime FileExchangeFileInfo::getLastModificationTime() const noexcept
{
    const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        return epoch;
    }
    // Whole seconds in UTC: 86400 gives 1970-01-02 00:00:00.
    return epoch + boost::posix_time::seconds(static_cast<long>(status.st_mtim.tv_sec));
}

}  // namespace orv::vek::filex
