#pragma once

#include "framework/memory/ByteBuffer.hpp"

#include <boost/filesystem/path.hpp>
#include <openssl/types.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace openssl {

enum class digest_t : int { sha1 = 0, sha224 = 1, sha256 = 2, sha384 = 3, sha512 = 4 };

inline constexpr std::size_t digest_sizes[] = {20, 28, 32, 48, 64};

// Tag types of the digests, Digest<0> to Digest<4> in the order of digest_t, with their sizes.
template <int N>
struct Digest {
    static_assert(N >= 0 && N < 5, "no such digest");
    static constexpr std::size_t size = digest_sizes[N];
};

template <digest_t D>
using digest_tag_t = Digest<static_cast<int>(D)>;
template <digest_t D>
using digest_bytes_t = std::array<std::uint8_t, digest_tag_t<D>::size>;

// Called as hash<digest_t::sha256>(Digest<2>(), data).
template <digest_t D>
digest_bytes_t<D> hash(digest_tag_t<D>, const framework::memory::ByteBuffer& data);

// The digest of a file's bytes, read in chunks of 4096 bytes; a file that cannot be opened
// or read raises SecurityException.
template <digest_t D>
digest_bytes_t<D> hash(digest_tag_t<D>, const boost::filesystem::path& file);

framework::memory::ByteBuffer hash(digest_t digest, const framework::memory::ByteBuffer& data);

namespace detail {
const EVP_MD* message_digest(digest_t digest);
}

}  // namespace openssl
