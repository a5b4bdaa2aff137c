#include "vek/config/ChecksummedJson.hpp"

#include "vek/VekException.hpp"
#include "vek/config/AtomicFile.hpp"
#include "vek/config/IntegrityKey.hpp"

#include "framework/memory/ByteBuffer.hpp"
#include "openssl-wrapper/hmac/SslHmac.hpp"

#include <openssl/crypto.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

namespace orv::vek::config {
namespace {

openssl::hmac_bytes_t<openssl::hmac_mode_t::sha256> content_mac(const web::json::value& content)
{
    return openssl::hmac<openssl::hmac_mode_t::sha256>(integrity_key(), content.serialize());
}

}  // namespace

std::string ChecksummedJson::checksum(const web::json::value& content)
{
    const auto mac = content_mac(content);
    return framework::memory::ByteBuffer(mac.begin(), mac.end()).toBase64String();
}

bool ChecksummedJson::verify(const web::json::value& content, const std::string& checksumText)
{
    const framework::memory::ByteBuffer stored = framework::memory::ByteBuffer::fromBase64String(checksumText);
    const auto expected = content_mac(content);
    return stored.size() == expected.size() && CRYPTO_memcmp(stored.data(), expected.data(), expected.size()) == 0;
}

web::json::value ChecksummedJson::seal(const std::string& member, const web::json::value& content)
{
    web::json::value document = web::json::value::object();
    document[member] = content;
    document[checksum_member] = web::json::value::string(checksum(content));
    return document;
}

web::json::value ChecksummedJson::readFile(const boost::filesystem::path& path)
{
    std::ifstream in(path.string(), std::ios::binary);
    if (!in) {
        const int error = errno;
        FRAMEWORK_THROW(VekIoException("Failed to read the file")
                        << framework::tag<file_path_>(path.string())
                        << framework::tag<system_error_>(std::error_code(error, std::system_category())));
    }
    std::ostringstream text;
    text << in.rdbuf();
    return web::json::value::parse(text.str());
}

void ChecksummedJson::writeFile(const boost::filesystem::path& path, const std::string& member,
                                const web::json::value& content)
{
    write_file_atomically(path, seal(member, content).serialize());
}

}  // namespace orv::vek::config
