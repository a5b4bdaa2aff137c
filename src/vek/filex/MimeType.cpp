/*
 * Finds a file's content type by comparing its extension with a fixed table, row by row, and falls
 * back to a generic binary type when no row matches.
 */
#include "vek/filex/MimeType.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <cpprest/asyncrt_utils.h>

#include <string>

namespace orv::vek::filex {
namespace {

struct MimeEntry {
    const char* extension;
    const char* type;
};

// Each extension carries its leading dot because the whole string is compared: ".PDF" matches the
// first row, while "pdf" without the dot would match none.
constexpr MimeEntry mime_types[] = {
    {".pdf", "application/pdf"},
    {".doc", "application/msword"},
    {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {".xls", "application/vnd.ms-excel"},
    {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {".ppt", "application/vnd.ms-powerpoint"},
    {".pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".tiff", "image/tiff"},
    {".png", "image/png"},
    {".gif", "image/gif"},
    {".bmp", "image/bmp"},
    {".txt", "text/plain"},
    {".html", "text/html"},
    {".htm", "text/html"},
};

}  // namespace

utility::string_t get_mime_type(const FileExchangeFileInfo& info)
{
    const std::string extension = info.getExtension();
    for (const auto& entry : mime_types) {
        if (boost::algorithm::iequals(extension, entry.extension)) {
            return utility::conversions::to_string_t(std::string(entry.type));
        }
    }
    // An empty extension ends here too, since no row has an empty one.
    return utility::conversions::to_string_t(std::string("application/octet-stream"));
}

}  // namespace orv::vek::filex
