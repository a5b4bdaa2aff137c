#pragma once

#include "framework/memory/ByteBuffer.hpp"
#include "support/TestCrypto.hpp"

#include <cstdint>
#include <map>
#include <utility>

namespace orv::test {

// The files and keys of the virtual eID card, made the first time a test program asks and
// kept for its run: an identity record (tags 0 to 17, non-ASCII text, one value over 255
// bytes, the photo's SHA-256), the address record, both signed by the RRN key, a JPEG photo,
// token information in DER, and the certificates of the card's two RSA-2048 keys under a
// citizen CA under a root, beside the RRN certificate under that root.
struct EidCardFiles {
    using FileId = std::pair<std::uint16_t, std::uint16_t>;  // DF, EF

    static const EidCardFiles& get();

    std::map<FileId, framework::memory::ByteBuffer> files;
    TestKey authenticationKey;
    TestKey nonRepudiationKey;
    TestKey rrnKey;

    const framework::memory::ByteBuffer& file(std::uint16_t ef) const;
    // The DF of an EF of the card (DF01 for 40xx, DF00 for 50xx).
    static std::uint16_t dedicatedFileOf(std::uint16_t ef);
};

// The ISO 9564 format-2 PIN block of a PIN of digits, as a VERIFY carries it.
framework::memory::ByteBuffer format2PinBlock(const std::string& pin);

}  // namespace orv::test
