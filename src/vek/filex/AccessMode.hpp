#pragma once

#include <cstdint>
#include <boost/filesystem/path.hpp>

#include <string>

namespace orv::vek::filex {

// What the owner of a path may do with it.
enum access_mode_t : std::int32_t {
    none = 0,
    r = 1,
    w = 2,
    x = 3,
    rw = 4,
    rx = 5,
    wx = 6,
    rwx = 7,
};

// "none", "r", ...; raises framework::InvalidArgumentException "Invalid access mode type" for
// a value outside 0 to 7.
std::string access_mode_to_string(access_mode_t mode);

// The mode of the owner permission bits of a path (symbolic links followed): none when it does
// not exist or its permissions are 0 or unknown, rwx for exactly 0700, else rw, rx, r, wx, w or
// none as the owner's read, write and execute bits give, in that order of preference. A
// file-system error other than "not found" raises boost::filesystem::filesystem_error.
access_mode_t get_access_mode(const boost::filesystem::path& path);

}  // namespace orv::vek::filex
