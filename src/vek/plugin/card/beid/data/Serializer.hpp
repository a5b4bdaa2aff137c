#pragma once

#include "beid/datamodel/AddressData.hpp"
#include "beid/datamodel/RnData.hpp"
#include "vek/plugin/card/beid/data/SignInput.hpp"
#include "vek/plugin/card/beid/data/VerifyPinInput.hpp"

#include "framework/memory/ByteBuffer.hpp"
#include "openssl-wrapper/certificate/SslCertificate.hpp"

#include <cpprest/json.h>

namespace orv::vek::card::beid {

// The JSON forms of the eID routes: the bodies of sign, authenticate and verify-pin, and the
// documents of the card's data. A missing key or an unknown reference logs at error and raises
// framework::InvalidArgumentException; a value of the wrong JSON type raises the JSON
// library's error when it is read.
class Serializer {
public:
    static SignInput parseSignInput(const web::json::value& body);
    static AuthenticateInput parseAuthenticateInput(const web::json::value& body);
    static VerifyPinInput parseVerifyPinInput(const web::json::value& body);
    static ::beid::mapping::algorithm_reference_t parseAlgorithmReference(const web::json::value& value);
    static ::beid::smartcard::private_key_reference_t parsePrivateKeyReference(const web::json::value& value);

    // The identity document: every key always present, the card's UTF-8 text unchanged.
    static web::json::value serialize(const ::beid::datamodel::RnData& record,
                                      const framework::memory::ByteBuffer& signature);
    static web::json::value serialize(const ::beid::datamodel::AddressData& record,
                                      const framework::memory::ByteBuffer& signature);
    // Base64 text of the bytes.
    static web::json::value serialize(const framework::memory::ByteBuffer& bytes);
    // Base64 text of the certificate's DER encoding.
    static web::json::value serialize(const openssl::Certificate& certificate);
};

}  // namespace orv::vek::card::beid
