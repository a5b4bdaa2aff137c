#pragma once

#include <cstdint>
#include <string>

// Texts of the file exchange that pages read, and the small enumerations that requests, answers
// and the mapping file share.
namespace orv::vek::filex {

namespace constants {

// Access modes, in the order of access_mode_t.
inline constexpr const char* access_mode_texts[] = {"none", "r", "w", "x", "rw", "rx", "wx", "rwx"};
// Sort orders, in the order of file_sort_t.
inline constexpr const char* file_sort_texts[] = {"asc", "desc"};
// Type states, in the order of type_status_t.
inline constexpr const char* type_status_texts[] = {"mapped", "unmapped"};

}  // namespace constants

// Order of listings.
enum class file_sort_t : std::int32_t { asc = 0, desc = 1 };

// State of a mapped type.
enum class type_status_t : std::int32_t { mapped = 0, unmapped = 1 };

// The word of its table, letter case ignored; another word raises
// framework::InvalidArgumentException "Invalid file sort type".
file_sort_t file_sort_from_string(const std::string& word);

// "mapped" or "unmapped"; a value outside the enumeration raises
// framework::InvalidArgumentException "Invalid type status type", as does another word read.
std::string type_status_to_string(type_status_t status);
type_status_t type_status_from_string(const std::string& word);

}  // namespace orv::vek::filex
