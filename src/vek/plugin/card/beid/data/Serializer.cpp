/*
 * Converts between the JSON of the eID routes and the typed inputs and card records. The parsers
 * check that required keys are present, translate names into card references and treat the PIN as
 * optional. The serializers build one object per record, with binary fields as Base64 or
 * hexadecimal text and absent optional fields as empty strings. Nothing is kept between calls.
 */
#include "vek/plugin/card/beid/data/Serializer.hpp"

#include "framework/logging/Log.hpp"

#include <string>

namespace orv::vek::card::beid {
namespace {

using framework::logging::channel_core;
using framework::logging::error;
using framework::memory::ByteBuffer;
namespace mapping = ::beid::mapping;
namespace smartcard = ::beid::smartcard;

constexpr char algorithm_reference_key[] = "algorithm_reference";
constexpr char data_key[] = "data";
// The one key that may be missing; the other three are checked with require by the parsers that
// read them.
constexpr char pin_key[] = "pin";
constexpr char private_key_reference_key[] = "private_key_reference";

struct AlgorithmName {
    const char* name;
    mapping::algorithm_reference_t reference;
};
// Compared exactly, so "SHA256" is refused while "sha256" is accepted.
const AlgorithmName algorithm_names[] = {
    {"md5", mapping::md5},
    {"sha1", mapping::sha1},
    {"sha256", mapping::sha256},
    {"sha512", mapping::sha512},
};

// Comes before each read of a required key. A body that is no object, such as an array, gets the
// same error as a missing key. Only presence is checked here; the value's type shows when it is
// read.
void require(const web::json::value& body, const char* key)
{
    if (!body.is_object() || !body.has_field(key)) {
        FRAMEWORK_LOG(channel_core, error, "JSON field \"" << key << "\" not found in input data");
        FRAMEWORK_THROW(framework::InvalidArgumentException("A required parameter is missing."));
    }
}

// Relies on the caller having run require first, which establishes that the body is an object.
std::optional<openssl::SecretText> pin_of(const web::json::value& body)
{
    // Only a missing key means no PIN. A key with JSON null counts as present and raises in
    // as_string, and an empty string is passed on as a PIN.
    if (!body.has_field(pin_key)) {
        return std::nullopt;
    }
    return openssl::SecretText(std::string(body.at(pin_key).as_string()));
}

}  // namespace

// Both keys are checked before either value is read, so a missing data key is reported even when
// the algorithm is unknown too. The PIN is read last, after the algorithm and the data have been
// converted.
SignInput Serializer::parseSignInput(const web::json::value& body)
{
    require(body, algorithm_reference_key);
    require(body, data_key);
    const auto algorithm = parseAlgorithmReference(body.at(algorithm_reference_key));
    ByteBuffer data = ByteBuffer::fromBase64String(body.at(data_key).as_string());
    // The two constructors keep the cases apart: without a PIN the optional member stays empty,
    // which stands for entry on the PIN pad.
    if (auto pin = pin_of(body)) {
        return SignInput(std::move(*pin), algorithm, std::move(data));
    }
    return SignInput(algorithm, std::move(data));
}

AuthenticateInput Serializer::parseAuthenticateInput(const web::json::value& body)
{
    // Reuses the sign parser, so a change to its keys or checks changes authenticate as well.
    return AuthenticateInput(parseSignInput(body));
}

// Same pattern as parseSignInput, with the key reference as the only required value.
VerifyPinInput Serializer::parseVerifyPinInput(const web::json::value& body)
{
    require(body, private_key_reference_key);
    const auto key = parsePrivateKeyReference(body.at(private_key_reference_key));
    if (auto pin = pin_of(body)) {
        return VerifyPinInput(std::move(*pin), key);
    }
    return VerifyPinInput(key);
}

mapping::algorithm_reference_t Serializer::parseAlgorithmReference(const web::json::value& value)
{
    const std::string& text = value.as_string();
    for (const auto& entry : algorithm_names) {
        if (text == entry.name) {
            return entry.reference;
        }
    }
    // Reached when no row matched; there is no default algorithm to fall back on.
    FRAMEWORK_LOG(channel_core, error, "Invalid algorithm reference: " << text);
    FRAMEWORK_THROW(framework::InvalidArgumentException("The algorithm reference is invalid."));
}

// Accepts exactly two spellings, hyphen and lower case included; any other text is logged and
// raises.
smartcard::private_key_reference_t Serializer::parsePrivateKeyReference(const web::json::value& value)
{
    const std::string& text = value.as_string();
    if (text == "authentication") {
        return smartcard::authentication;
    }
    if (text == "non-repudiation") {
        return smartcard::non_repudiation;
    }
    FRAMEWORK_LOG(channel_core, error, "Invalid private key reference: " << text);
    FRAMEWORK_THROW(framework::InvalidArgumentException("The private key reference is invalid."));
}

web::json::value Serializer::serialize(const ::beid::datamodel::RnData& record, const ByteBuffer& signature)
{
    using Getter = std::string (::beid::datamodel::RnData::*)() const;
    using Test = bool (::beid::datamodel::RnData::*)() const;
    // Asks the has-test before the getter, so the getter of an absent field is not called and its
    // key carries an empty string. A reader of the document cannot tell an absent field from an
    // empty one.
    const auto optional = [&record](Test has, Getter get) { return (record.*has)() ? (record.*get)() : std::string(); };

    web::json::value document = web::json::value::object();
    document["raw_data"] = web::json::value::string(record.getRawData().toBase64String());
    document["version"] = web::json::value::number(record.getVersion());
    document["card_number"] = web::json::value::string(record.getCardNumber());
    // Hexadecimal like picture_hash, whereas raw_data and signature are Base64; clients must
    // decode them differently.
    document["chip_number"] = web::json::value::string(record.getChipNumber().toHexString());
    document["card_validity_date_begin"] = web::json::value::string(record.getCardValidityDateBegin());
    document["card_validity_date_end"] = web::json::value::string(record.getCardValidityDateEnd());
    document["card_delivery_municipality"] = web::json::value::string(record.getCardDeliveryMunicipality());
    document["national_number"] = web::json::value::string(record.getNationalNumber());
    document["name"] = web::json::value::string(record.getName());
    using R = ::beid::datamodel::RnData;
    document["first_names"] = web::json::value::string(optional(&R::hasFirstNames, &R::getFirstNames));
    document["third_name"] = web::json::value::string(optional(&R::hasThirdName, &R::getThirdName));
    document["nationality"] = web::json::value::string(optional(&R::hasNationality, &R::getNationality));
    document["birth_location"] = web::json::value::string(optional(&R::hasBirthLocation, &R::getBirthLocation));
    document["birth_date"] = web::json::value::string(optional(&R::hasBirthDate, &R::getBirthDate));
    document["sex"] = web::json::value::string(optional(&R::hasSex, &R::getSex));
    document["noble_condition"] = web::json::value::string(optional(&R::hasNobleCondition, &R::getNobleCondition));
    document["document_type"] = web::json::value::string(optional(&R::hasDocumentType, &R::getDocumentType));
    // Read without a has-test, unlike the optional fields above.
    document["special_status"] = web::json::value::string(record.getSpecialStatus());
    // Spelled out because the hash is binary and needs toHexString, while the lambda takes getters
    // that return a string.
    document["picture_hash"] =
        web::json::value::string(record.hasPhotoHash() ? record.getPhotoHash().toHexString() : std::string());
    // Comes from the separate argument, not from the record.
    document["signature"] = web::json::value::string(signature.toBase64String());
    return document;
}

web::json::value Serializer::serialize(const ::beid::datamodel::AddressData& record, const ByteBuffer& signature)
{
    using A = ::beid::datamodel::AddressData;
    // Same rule as in the identity document: an absent field becomes an empty string, so the keys
    // of the address document are always present.
    const auto optional = [&record](bool (A::*has)() const, std::string (A::*get)() const) {
        return (record.*has)() ? (record.*get)() : std::string();
    };
    web::json::value document = web::json::value::object();
    document["version"] = web::json::value::number(record.getVersion());
    document["street_and_number"] = web::json::value::string(optional(&A::hasStreetAndNumber, &A::getStreetAndNumber));
    document["zipcode"] = web::json::value::string(optional(&A::hasZipCode, &A::getZipCode));
    document["municipality"] = web::json::value::string(optional(&A::hasMunicipality, &A::getMunicipality));
    // The record's own bytes go out next to the decoded fields, in Base64 like the signature.
    document["raw_data"] = web::json::value::string(record.getRawData().toBase64String());
    document["signature"] = web::json::value::string(signature.toBase64String());
    return document;
}

// Yields a bare JSON string, not an object.
web::json::value Serializer::serialize(const ByteBuffer& bytes)
{
    return web::json::value::string(bytes.toBase64String());
}

web::json::value Serializer::serialize(const openssl::Certificate& certificate)
{
    // The DER tag picks the binary encoding, and its bytes go to the overload above, which makes
    // the Base64 text.
    return serialize(openssl::Certificate::serialize(certificate, openssl::Der{}));
}

}  // namespace orv::vek::card::beid
