#pragma once

#include "vek/filex/FileExchangeFileInfo.hpp"

#include <cpprest/details/basic_types.h>

namespace orv::vek::filex {

// The content type of a file by its extension, letter case ignored; "application/octet-stream"
// for any other extension and for what is not a regular file.
utility::string_t get_mime_type(const FileExchangeFileInfo& info);

}  // namespace orv::vek::filex
