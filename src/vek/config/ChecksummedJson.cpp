/*
 * Seals JSON content with a keyed checksum and reads and writes the files that hold it. Writing
 * goes through seal, which computes the checksum, and then write_file_atomically. Reading only
 * parses: readFile does not look at the checksum, so the caller has to take the content and
 * checksum members out of the document and pass them to verify.
 */
#include "vek/config/ChecksummedJson.hpp"

#include "vek/VekException.hpp"
#include "vek/config/AtomicFile.hpp"
#include "vek/config/IntegrityKey.hpp"

#include "framework/memory/ByteBuffer.hpp"
#include "openssl-wrapper/hmac/SslHmac.hpp"

#include <openssl/crypto.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <system_error>

namespace orv::vek::config {
namespace {

// Both checksum and verify get their HMAC here, so the two sides always hash the same serialised
// form.
openssl::hmac_bytes_t<openssl::hmac_mode_t::sha256> content_mac(const web::json::value& content)
{
    return openssl::hmac<openssl::hmac_mode_t::sha256>(integrity_key(), content.serialize());
}

}  // namespace

std::string ChecksummedJson::checksum(const web::json::value& content)
{
    const auto mac = content_mac(content);
    // The 32 MAC bytes become 44 Base64 characters, the last one being padding.
    return framework::memory::ByteBuffer(mac.begin(), mac.end()).toBase64String();
}

bool ChecksummedJson::verify(const web::json::value& content, const std::string& checksumText)
{
    const framework::memory::ByteBuffer stored = framework::memory::ByteBuffer::fromBase64String(checksumText);
    const auto expected = content_mac(content);
    // The size test must come first: CRYPTO_memcmp reads expected.size() bytes from both buffers,
    // so a shorter decoded text would be read past its end.
    return stored.size() == expected.size() && CRYPTO_memcmp(stored.data(), expected.data(), expected.size()) == 0;
}

// The member name must not be "checksum", since the second assignment would then replace the
// content.
web::json::value ChecksummedJson::seal(const std::string& member, const web::json::value& content)
{
    web::json::value document = web::json::value::object();
    document[member] = content;
    document[checksum_member] = web::json::value::string(checksum(content));
    return document;
}

web::json::value ChecksummedJson::readFile(const boost::filesystem::path& path)
{
    // Plain reads rather than a stream: the consent file is read for every gated request.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::string text;
    bool ok = fd >= 0;
    while (ok) {
        char buffer[8192];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0) {
            // Zero bytes means end of file; a read interrupted by a signal (EINTR) is simply
            // repeated.
            break;
        } else if (errno != EINTR) {
            ok = false;
        }
    }
    // Saved before close, which may change errno.
    const int error = errno;
    if (fd >= 0) {
        ::close(fd);
    }
    if (!ok) {
        FRAMEWORK_THROW(VekIoException("Failed to read the file")
                        << framework::tag<file_path_>(path.string())
                        << framework::tag<system_error_>(std::error_code(error, std::system_category())));
    }
    return web::json::value::parse(text);
}

void ChecksummedJson::writeFile(const boost::filesystem::path& path, const std::string& member,
                                const web::json::value& content)
{
    write_file_atomically(path, seal(member, content).serialize());
}

}  // namespace orv::vek::config
