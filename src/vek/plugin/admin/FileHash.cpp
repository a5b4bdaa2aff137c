/*
 * Checks a file against an expected SHA-256 by hashing it and comparing the two hex texts.
 */
#include "vek/plugin/admin/FileHash.hpp"

#include "framework/memory/ByteBuffer.hpp"
#include "openssl-wrapper/hash/SslHash.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <openssl/crypto.h>

namespace orv::vek::admin {

bool file_has_hash(const boost::filesystem::path& file, const std::string& hex)
{
    const auto digest = openssl::hash<openssl::digest_t::sha256>(openssl::Digest<2>(), file);
    const std::string actual =
        boost::to_upper_copy(framework::memory::ByteBuffer(digest.begin(), digest.end()).toHexString());
    const std::string expected = boost::to_upper_copy(hex);
    // The size test must come first: CRYPTO_memcmp reads expected.size() bytes from both texts, so
    // an over-long `hex` would run past `actual`.
    return actual.size() == expected.size() && CRYPTO_memcmp(actual.data(), expected.data(), expected.size()) == 0;
}

}  // namespace orv::vek::admin
