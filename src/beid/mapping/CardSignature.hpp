#pragma once

#include "beid/mapping/AlgorithmReference.hpp"
#include "beid/smartcard/BelgiumEidSmartCard.hpp"

#include "framework/memory/ByteBuffer.hpp"

#include <string>

namespace beid::mapping {

// Signs a hash with one of the card's keys: checks the hash length (before any command), sets
// the security environment, verifies the PIN (the one given, or on the PIN pad when `pin` is
// null) and computes the signature, the DigestInfo prefix put before SHA-256 and SHA-512 hashes.
framework::memory::ByteBuffer sign_hash(smartcard::BelgiumEidSmartCard& card, algorithm_reference_t algorithm,
                                        smartcard::private_key_reference_t key, const std::string* pin,
                                        const framework::memory::ByteBuffer& hash);

}  // namespace beid::mapping
