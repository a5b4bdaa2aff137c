#pragma once

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <string>

namespace orv::vek::filex {

// One listed file or folder of a mapped entity and type. The values derived from the path are
// read from the file system on each call; none of them raises.
class FileExchangeFileInfo {
public:
    FileExchangeFileInfo(std::string entity, std::string type, boost::filesystem::path path);

    std::string entity;
    std::string type;
    boost::filesystem::path path;

    // The path's last component.
    std::string getName() const noexcept;
    // The extension with its dot (".pdf") of a regular file; empty for anything else.
    std::string getExtension() const noexcept;
    // The size of a regular file; 0 for anything else.
    std::uint64_t getSize() const noexcept;
    // The last write time in whole seconds after 1970-01-01 00:00:00 UTC; that date itself for a
    // path that has gone or cannot be read.
    boost::posix_time::ptime getLastModificationTime() const noexcept;
};

}  // namespace orv::vek::filex
