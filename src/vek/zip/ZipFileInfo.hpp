#pragma once

#include <cstdint>
#include <string>

namespace orv::vek::zip {

// One entry of a zip archive as its central directory describes it.
struct ZipFileInfo {
    std::string name;  // as stored; a trailing "/" marks a folder entry
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    // Modification time from the entry's DOS date: year in four digits, month 0 to 11, day 1 to 31.
    std::uint32_t year = 0;
    std::uint32_t month = 0;
    std::uint32_t day = 0;
    std::uint32_t hour = 0;
    std::uint32_t minute = 0;
    std::uint32_t second = 0;
    std::uint32_t dos_date = 0;
};

}  // namespace orv::vek::zip
