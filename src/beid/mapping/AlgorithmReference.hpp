#pragma once

#include <cstdint>

namespace beid::mapping {

enum algorithm_reference_t : int { md5 = 0, sha1 = 1, sha256 = 2, sha512 = 3 };

// Chooses the hash algorithm of a sign or authenticate instance.
template <algorithm_reference_t N>
struct AlgorithmReference {
    static constexpr algorithm_reference_t value = N;
};

}  // namespace beid::mapping

namespace beid::smartcard {

// The key reference byte of MANAGE SECURITY ENVIRONMENT.
enum private_key_reference_t : std::uint8_t { authentication = 0x82, non_repudiation = 0x83 };

}  // namespace beid::smartcard
