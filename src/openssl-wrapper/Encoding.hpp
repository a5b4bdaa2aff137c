#pragma once

namespace openssl {

// The encodings of keys and certificates; the tag selects the overload.
enum class encoding_t : int { der = 0, pem = 1 };

template <int N>
struct Encoding {};

using Der = Encoding<static_cast<int>(encoding_t::der)>;
using Pem = Encoding<static_cast<int>(encoding_t::pem)>;

}  // namespace openssl
