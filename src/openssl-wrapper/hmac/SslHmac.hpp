#pragma once

#include "framework/memory/ByteBuffer.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace openssl {

// The HMAC digest choice; the system uses SHA-256 only.
enum class hmac_mode_t : int { sha256 = 3 };

template <int N>
struct HmacMode;
template <>
struct HmacMode<3> {
    static constexpr std::size_t size = 32;
};

template <hmac_mode_t M>
using hmac_bytes_t = std::array<std::uint8_t, HmacMode<static_cast<int>(M)>::size>;

// HMAC (RFC 2104) of the text's bytes under the key; any key length, the empty key included.
template <hmac_mode_t M>
hmac_bytes_t<M> hmac(const framework::memory::ByteBuffer& key, const std::string& data);

}  // namespace openssl
