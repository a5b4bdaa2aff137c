#pragma once

#include <boost/filesystem/path.hpp>
#include <cpprest/json.h>

#include <string>

namespace orv::vek::config {

// The checksummed JSON files (settings "orv.json", consent, container configuration,
// file-exchange mapping): one object with a content member, whose name the caller gives
// ("config" or "consent"), and "checksum", the Base64 text (standard alphabet, "=" padding)
// of the HMAC-SHA-256, keyed with integrity_key(), of the UTF-8 bytes of the content's
// compact JSON text. The JSON library writes objects compactly with their keys in
// ascending order, so a reader serialises the parsed content again and the check does not
// depend on the file's white space or member order. What a missing member or a failed check
// means is the caller's decision; these helpers only compute, check, read and write.
class ChecksummedJson {
public:
    static constexpr char checksum_member[] = "checksum";

    // The "checksum" text for `content`.
    static std::string checksum(const web::json::value& content);

    // True when `checksumText` decodes to exactly 32 bytes equal to the HMAC over `content`,
    // compared in constant time. Text that is not Base64 raises
    // framework::memory::InvalidBase64StringException.
    static bool verify(const web::json::value& content, const std::string& checksumText);

    // The document {"checksum": checksum(content), member: content}.
    static web::json::value seal(const std::string& member, const web::json::value& content);

    // Parses a file as JSON (UTF-8). A file that cannot be opened or read raises
    // orv::vek::VekIoException "Failed to read the file" with the path and system error;
    // text that is not JSON raises web::json::json_exception.
    static web::json::value readFile(const boost::filesystem::path& path);

    // Writes seal(member, content) compactly with write_file_atomically (whose failures it raises).
    static void writeFile(const boost::filesystem::path& path, const std::string& member,
                          const web::json::value& content);
};

}  // namespace orv::vek::config
