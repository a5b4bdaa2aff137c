/*
 * Turns user and host names into keyed digest texts, so that identities can be compared without
 * showing the names. The lookups differ only in where the name comes from: each passes it on to
 * hashed_identity, which lowers the ASCII letters, computes the HMAC and encodes it. "Alice" and
 * "ALICE" therefore give the same text.
 */
#include "vek/security/HashedIdentity.hpp"

#include "framework/memory/ByteBuffer.hpp"
#include "framework/platform/KnownFolders.hpp"
#include "openssl-wrapper/hmac/SslHmac.hpp"
#include "vek/config/IntegrityKey.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <system_error>
#include <vector>

namespace orv::vek::security {
namespace {

// Locale-free: only A-Z change, so every process hashes a name to the same text.
std::string ascii_lower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

}  // namespace

std::string hashed_identity(const std::string& text)
{
    const auto digest = openssl::hmac<openssl::hmac_mode_t::sha256>(config::integrity_key(), ascii_lower(text));
    return framework::memory::ByteBuffer(digest.begin(), digest.end()).toBase64String();
}

std::string hashed_user_name()
{
    return hashed_identity(framework::platform::user_name());
}

std::string hashed_user_name_of(unsigned int uid)
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it has no limit to report. The strings of entry point into this
    // buffer, so it must live until pw_name is hashed.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A missing entry is reported as 0 with found left null, so both are tested.
    if (::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_name == nullptr) {
        return {};
    }
    return hashed_identity(found->pw_name);
}

std::string hashed_host_name()
{
    // The last byte is never offered to gethostname and stays zero, so the text is terminated.
    std::vector<char> name(HOST_NAME_MAX + 1, '\0');
    if (::gethostname(name.data(), name.size() - 1) != 0) {
        throw std::system_error(errno, std::system_category(), "gethostname");
    }
    return hashed_identity(name.data());
}

}  // namespace orv::vek::security
