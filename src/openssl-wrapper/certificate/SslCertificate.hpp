#pragma once

#include "openssl-wrapper/Encoding.hpp"
#include "openssl-wrapper/SslHandles.hpp"
#include "openssl-wrapper/hash/SslHash.hpp"

#include "framework/memory/ByteBuffer.hpp"

namespace openssl {

// One X.509 certificate read from DER bytes. Movable, not copyable.
class Certificate {
public:
    // Parses the first DER object of the bytes; anything after it is ignored.
    explicit Certificate(const framework::memory::ByteBuffer& der);

    // A new key object with the subject public key; the caller owns it.
    EvpPkeyPtr publicKey();
    // The DER encoding of the issuer Name exactly as the certificate holds it.
    framework::memory::ByteBuffer issuerName() const;
    // The content octets of the serial number INTEGER (two's complement, so a leading 00
    // when the top bit of the first byte is set).
    framework::memory::ByteBuffer serialNumber() const;

    // The digest of the certificate's DER encoding.
    template <digest_t D>
    digest_bytes_t<D> fingerprint(digest_tag_t<D>) const;

    static framework::memory::ByteBuffer serialize(const Certificate& certificate, Der);

private:
    X509Ptr certificate_;
};

}  // namespace openssl
