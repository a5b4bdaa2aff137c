#pragma once

#include <optional>
#include <string>

namespace orv::vek::reader {

// The identifier that names a reader in URLs: the 32-bit FNV-1a hash of the reader's name as
// the reader library lists it, in 16 lower-case hexadecimal digits (the first eight "0").
std::string make_reader_id(const std::string& readerName);

// The name of the first reader now present whose identifier is exactly `readerId`.
std::optional<std::string> find_reader_name(const std::string& readerId);

}  // namespace orv::vek::reader
