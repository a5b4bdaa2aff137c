#pragma once

#include "beid/BeidException.hpp"
#include "beid/datamodel/AddressData.hpp"
#include "beid/datamodel/RnData.hpp"
#include "beid/datamodel/TokenInfo.hpp"
#include "beid/mapping/AlgorithmReference.hpp"
#include "beid/mapping/CardSignature.hpp"
#include "beid/smartcard/BelgiumEidSmartCard.hpp"

#include "openssl-wrapper/certificate/SslCertificate.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace beid::mapping {

namespace detail {

// The certificate of an RRN, authentication or non-repudiation file; a file of zero bytes only
// (or none) raises BeidCertificateNotPresentException: the card has no such certificate.
inline openssl::Certificate parseCertificateInternal(const framework::memory::ByteBuffer& bytes)
{
    if (std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t byte) { return byte == 0; })) {
        FRAMEWORK_THROW(BeidCertificateNotPresentException());
    }
    return openssl::Certificate(bytes);
}

}  // namespace detail

// The eID card as its users see it: its records, photo and certificates (read once per
// object) and the signatures of its two keys. Lives for one request.
template <class Card>
class basic_belgium_eid_card {
public:
    explicit basic_belgium_eid_card(readerapi::CardChannel channel) : card_(std::move(channel)) {}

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

    // The readers of the container: the token information, and the three certificates a card
    // may lack told apart from a parse failure.
    datamodel::RnData getRnData() { return readRnData(); }
    framework::memory::ByteBuffer getRnDataSignature() { return readRnDataSignature(); }
    datamodel::AddressData getAddressData() { return readAddressData(); }
    framework::memory::ByteBuffer getAddressDataSignature() { return readAddressDataSignature(); }
    framework::memory::ByteBuffer getPicture() { return readPhoto(); }
    datamodel::TokenInfo getTokenInfo()
    {
        return datamodel::deserialize_token_info(bytes(smartcard::EidFile::tokenInfo));
    }
    openssl::Certificate getRrnCertificate() { return optionalCertificate(smartcard::EidFile::rrnCertificate); }
    openssl::Certificate getRootCertificate() { return readRootCertificate(); }
    openssl::Certificate getCitizenCertificate() { return readCitizenCertificate(); }
    openssl::Certificate getAuthenticationCertificate()
    {
        return optionalCertificate(smartcard::EidFile::authenticationCertificate);
    }
    openssl::Certificate getNonRepudiationCertificate()
    {
        return optionalCertificate(smartcard::EidFile::nonRepudiationCertificate);
    }

    static std::vector<algorithm_reference_t> supportedAlgorithmReferences() { return {md5, sha1, sha256, sha512}; }

    // The first half of a signature: the key selected with the algorithm byte, then the PIN
    // verified (given, or on the reader's PIN pad).
    void selectKeyAndVerifyPin(std::uint8_t algorithm, std::uint8_t key, const std::string& pin)
    {
        select_key_and_verify_pin(card_, algorithm, key, &pin);
    }
    void selectKeyAndVerifyPinOnReader(std::uint8_t algorithm, std::uint8_t key)
    {
        select_key_and_verify_pin(card_, algorithm, key, nullptr);
    }

    // With the PIN typed on the reader's PIN pad.
    template <algorithm_reference_t N>
    framework::memory::ByteBuffer authenticate(AlgorithmReference<N>, const framework::memory::ByteBuffer& hash)
    {
        return sign_hash(card_, N, smartcard::authentication, nullptr, hash);
    }
    template <algorithm_reference_t N>
    framework::memory::ByteBuffer authenticate(const std::string& pin, AlgorithmReference<N>,
                                               const framework::memory::ByteBuffer& hash)
    {
        return sign_hash(card_, N, smartcard::authentication, &pin, hash);
    }
    template <algorithm_reference_t N>
    framework::memory::ByteBuffer sign(AlgorithmReference<N>, const framework::memory::ByteBuffer& hash)
    {
        return sign_hash(card_, N, smartcard::non_repudiation, nullptr, hash);
    }
    template <algorithm_reference_t N>
    framework::memory::ByteBuffer sign(const std::string& pin, AlgorithmReference<N>,
                                       const framework::memory::ByteBuffer& hash)
    {
        return sign_hash(card_, N, smartcard::non_repudiation, &pin, hash);
    }

    Card& getCard() { return card_; }

private:
    framework::memory::ByteBuffer bytes(smartcard::EidFile file) { return card_.readFile(file); }
    openssl::Certificate certificate(smartcard::EidFile file) { return openssl::Certificate(card_.readFile(file)); }
    openssl::Certificate optionalCertificate(smartcard::EidFile file)
    {
        return detail::parseCertificateInternal(card_.readFile(file));
    }

    Card card_;
};

using BelgiumEidCard = basic_belgium_eid_card<smartcard::BelgiumEidSmartCard>;

}  // namespace beid::mapping
