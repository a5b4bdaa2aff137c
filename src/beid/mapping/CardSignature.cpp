/*
 * Runs the command sequence that signs a hash on the card, driven by a table with one row per hash
 * algorithm. The row gives the expected length, the algorithm byte for the security environment
 * and the prefix for the data. A failing step raises, so the signature command is reached only
 * after the environment was accepted and the PIN check passed.
 */
#include "beid/mapping/CardSignature.hpp"

#include "beid/smartcard/PinCode.hpp"
#include "beid/smartcard/functor/VerifyPinFunctor.hpp"
#include "beid/smartcard/functor/VerifyPinOnReaderFunctor.hpp"

#include <cstddef>
#include <cstdint>

namespace beid::mapping {

using framework::memory::ByteBuffer;

namespace {

// One row per algorithm_reference_t value, in its order.
struct HashAlgorithm {
    std::size_t length;
    const char* lengthMessage;
    std::uint8_t securityEnvironmentAlgorithm;
    // The DER DigestInfo header (RFC 8017) the card is given before the hash; empty where the
    // card adds it itself.
    ByteBuffer digestInfoPrefix;
};

const HashAlgorithm& algorithm_of(algorithm_reference_t algorithm)
{
    // Indexed by the enum value without a bounds check: a new algorithm needs its row at the
    // matching position.
    static const HashAlgorithm algorithms[] = {
        {16, "The MD5 hash has an incorrect length.", 0x04, {}},
        {20, "The SHA-1 hash has an incorrect length.", 0x02, {}},
        {32, "The SHA-256 hash has an incorrect length.", 0x01,
         ByteBuffer::fromHexString("3031300D060960864801650304020105000420")},
        {64, "The SHA-512 hash has an incorrect length.", 0x01,
         ByteBuffer::fromHexString("3051300D060960864801650304020305000440")},
    };
    return algorithms[algorithm];
}

}  // namespace

ByteBuffer sign_hash(smartcard::BelgiumEidSmartCard& card, algorithm_reference_t algorithm,
                     smartcard::private_key_reference_t key, const std::string* pin, const ByteBuffer& hash)
{
    const HashAlgorithm& row = algorithm_of(algorithm);
    if (hash.size() != row.length) {
        FRAMEWORK_THROW(framework::InvalidArgumentException(row.lengthMessage));
    }
    card.setSecurityEnvironment(row.securityEnvironmentAlgorithm, key);
    if (pin != nullptr) {
        const smartcard::VerifyPinFunctor verify(smartcard::make_apdu(*pin));
        smartcard::validateRemainingPinRetries(verify(card.getChannel()));
    } else {
        smartcard::validateRemainingPinRetries(smartcard::VerifyPinOnReaderFunctor()(card.getChannel()));
    }
    // Copies the prefix, since the table row is shared by later calls. For SHA-256 the card
    // receives 19 + 32 = 51 bytes, for SHA-1 just the 20 hash bytes.
    ByteBuffer data = row.digestInfoPrefix;
    data.append(hash);
    return card.computeDigitalSignature(data);
}

}  // namespace beid::mapping
