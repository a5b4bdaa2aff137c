/*
 * Offers the card's files as typed objects and its two keys as signing calls. Reads go through the
 * card object's readFile, which caches the bytes, and the result is wrapped in a record or
 * certificate on each call. Signing calls hand the card, the algorithm, the key reference and an
 * optional PIN to sign_hash. Reads and signatures share one card object, and so one channel and
 * one transaction.
 */
#pragma once

#include "beid/datamodel/AddressData.hpp"
#include "beid/datamodel/RnData.hpp"
#include "beid/mapping/AlgorithmReference.hpp"
#include "beid/mapping/CardSignature.hpp"
#include "beid/smartcard/BelgiumEidSmartCard.hpp"

#include "openssl-wrapper/certificate/SslCertificate.hpp"

#include <string>
#include <utility>

namespace beid::mapping {

// The eID card as its users see it: its records, photo and certificates (read once per
// object) and the signatures of its two keys. Lives for one request.
template <class Card>
class basic_belgium_eid_card {
public:
    // Constructing the card begins the transaction, so this can raise before anything has been
    // read.
    explicit basic_belgium_eid_card(readerapi::CardChannel channel) : card_(std::move(channel)) {}

    // Parsing happens on each call even when the bytes come from the cache, so malformed data
    // raises here again every time.
    datamodel::RnData readRnData() { return datamodel::RnData(bytes(smartcard::EidFile::identity)); }
    framework::memory::ByteBuffer readRnDataSignature() { return bytes(smartcard::EidFile::identitySignature); }
    datamodel::AddressData readAddressData() { return datamodel::AddressData(bytes(smartcard::EidFile::address)); }
    framework::memory::ByteBuffer readAddressDataSignature() { return bytes(smartcard::EidFile::addressSignature); }
    framework::memory::ByteBuffer readPhoto() { return bytes(smartcard::EidFile::photo); }
    openssl::Certificate readRrnCertificate() { return certificate(smartcard::EidFile::rrnCertificate); }
    openssl::Certificate readRootCertificate() { return certificate(smartcard::EidFile::rootCertificate); }
    openssl::Certificate readCitizenCertificate() { return certificate(smartcard::EidFile::citizenCertificate); }
    openssl::Certificate readAuthenticationCertificate()
    {
        return certificate(smartcard::EidFile::authenticationCertificate);
    }
    openssl::Certificate readNonRepudiationCertificate()
    {
        return certificate(smartcard::EidFile::nonRepudiationCertificate);
    }

    // With the PIN typed on the reader's PIN pad.
    template <algorithm_reference_t N>
    framework::memory::ByteBuffer authenticate(AlgorithmReference<N>, const framework::memory::ByteBuffer& hash)
    {
        // A null PIN pointer is what selects entry on the reader. N is an index into the algorithm
        // table of sign_hash, which also checks that the hash has the length that algorithm needs.
        return sign_hash(card_, N, smartcard::authentication, nullptr, hash);
    }
    template <algorithm_reference_t N>
    framework::memory::ByteBuffer authenticate(const std::string& pin, AlgorithmReference<N>,
                                               const framework::memory::ByteBuffer& hash)
    {
        // The PIN is passed by address and used only during this call, so the caller's string
        // needs to live no longer than that.
        return sign_hash(card_, N, smartcard::authentication, &pin, hash);
    }
    template <algorithm_reference_t N>
    framework::memory::ByteBuffer sign(AlgorithmReference<N>, const framework::memory::ByteBuffer& hash)
    {
        // Differs from authenticate only in the key reference: 0x83 here, 0x82 there.
        return sign_hash(card_, N, smartcard::non_repudiation, nullptr, hash);
    }
    template <algorithm_reference_t N>
    framework::memory::ByteBuffer sign(const std::string& pin, AlgorithmReference<N>,
                                       const framework::memory::ByteBuffer& hash)
    {
        return sign_hash(card_, N, smartcard::non_repudiation, &pin, hash);
    }

    // Commands sent through this reference act on the same selection state and cache as the read
    // methods above.
    Card& getCard() { return card_; }

private:
    // Returns a copy, so the caller's buffer stays valid after this object and its cache are gone.
    framework::memory::ByteBuffer bytes(smartcard::EidFile file) { return card_.readFile(file); }
    openssl::Certificate certificate(smartcard::EidFile file) { return openssl::Certificate(card_.readFile(file)); }

    Card card_;
};

using BelgiumEidCard = basic_belgium_eid_card<smartcard::BelgiumEidSmartCard>;

}  // namespace beid::mapping
