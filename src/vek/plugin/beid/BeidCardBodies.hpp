/*
 * Turns a card's data, signatures and PIN checks into the JSON that the eID operations return. The
 * single-part readers call the card and serialize the result; beid_card_read runs a selection of
 * them through a table and collects the results in one object. Signing and authentication share
 * one path, which turns the requested algorithm into a compile-time tag and lets use_chosen_pin
 * decide how the PIN is obtained. Card exceptions pass through to the caller, except that some
 * certificates may be absent.
 */
#pragma once

#include "beid/BeidException.hpp"
#include "framework/logging/Log.hpp"
#include "vek/config/VekConfig.hpp"
#include "vek/plugin/beid/data/BeidInputs.hpp"
#include "vek/plugin/beid/data/Serializer.hpp"
#include "vek/plugin/card/PinChoice.hpp"

#include <cpprest/http_headers.h>
#include <cpprest/json.h>

#include <string>

// What each eID operation does with the opened card, as JSON. Templates over the card type, so
// that the card mapping is the only thing they need of a card.

namespace orv::vek::plugin::beid {

// The parts of the read-all answer, in the order they are read.
struct ReadSelection {
    // Parts are off by default, so a selection left untouched reads nothing and gives an empty
    // JSON object.
    bool rn = false;
    bool address = false;
    bool picture = false;
    bool token = false;
    bool root_certificate = false;
    bool citizen_certificate = false;
    bool authentication_certificate = false;
    bool non_repudiation_certificate = false;
    bool rrn_certificate = false;
};

namespace detail {

// A certificate the card may lack answers "" with a warning.
template <class Read>
web::json::value optional_certificate(Read&& read)
{
    // Just the "not present" exception is absorbed; a communication or other card error still
    // reaches the caller.
    try {
        return Serializer::serialize(read());
    } catch (const ::beid::BeidCertificateNotPresentException& e) {
        framework::logging::logException(framework::logging::channel_core, framework::logging::warning,
                                         __PRETTY_FUNCTION__, __FILE__, __LINE__, e);
        return Serializer::serialize(std::string());
    }
}

// Signs or authenticates with algorithm A. It supplies two callbacks, one that passes a PIN to the
// card and one that calls the card without a PIN, and use_chosen_pin picks between them from the
// input and configuration. The callbacks return nothing, so the result comes back through the
// captured signature buffer.
template <::beid::mapping::algorithm_reference_t A, class Card>
web::json::value sign_internal(Card& card, const config::VekConfig& config, const web::http::http_headers& headers,
                               const SignInput& input, bool authenticate)
{
    // An empty-handed value whose type carries the algorithm, by which the card's overloads are
    // chosen at compile time.
    const ::beid::mapping::AlgorithmReference<A> tag;
    framework::memory::ByteBuffer signature;
    plugin::card::use_chosen_pin(
        config, headers, input.pin, input.pinpad,
        input.os_dialog,
        [&](const std::string& pin) {
            signature = authenticate ? card.authenticate(pin, tag, input.data) : card.sign(pin, tag, input.data);
        },
        [&] { signature = authenticate ? card.authenticate(tag, input.data) : card.sign(tag, input.data); });
    return Serializer::serialize(signature);
}

// Maps the algorithm known at run time to the matching template instance. A new algorithm needs
// its own case here, because sign_internal takes it as a template argument.
template <class Card>
web::json::value sign_by_algorithm(Card& card, const config::VekConfig& config,
                                   const web::http::http_headers& headers, const SignInput& input, bool authenticate)
{
    namespace mapping = ::beid::mapping;
    switch (input.algorithm) {
    case mapping::md5:
        return sign_internal<mapping::md5>(card, config, headers, input, authenticate);
    case mapping::sha1:
        return sign_internal<mapping::sha1>(card, config, headers, input, authenticate);
    case mapping::sha256:
        return sign_internal<mapping::sha256>(card, config, headers, input, authenticate);
    case mapping::sha512:
        // Leaves the switch for the return below it, which also ensures that the function returns
        // a value on every path.
        break;
    }
    return sign_internal<mapping::sha512>(card, config, headers, input, authenticate);
}

}  // namespace detail

template <class Card>
web::json::value beid_card_read_rn(Card& card)
{
    // The record is read in a statement of its own so that it precedes the signature; as two
    // arguments of one call, the order of the card reads would be unspecified.
    const auto record = card.getRnData();
    return Serializer::serialize(record, card.getRnDataSignature());
}

template <class Card>
web::json::value beid_card_read_address(Card& card)
{
    // Data first, then signature, for the same reason as in beid_card_read_rn.
    const auto record = card.getAddressData();
    return Serializer::serialize(record, card.getAddressDataSignature());
}

template <class Card>
web::json::value beid_card_read_picture(Card& card)
{
    return Serializer::serialize(card.getPicture());
}

template <class Card>
web::json::value beid_card_read_token_info(Card& card)
{
    return Serializer::serialize(card.getTokenInfo());
}

template <class Card>
web::json::value beid_card_read_rrn_certificate(Card& card)
{
    // This certificate, like the authentication and non-repudiation ones, may be missing without
    // failing the request.
    return detail::optional_certificate([&] { return card.getRrnCertificate(); });
}

template <class Card>
web::json::value beid_card_read_root_certificate(Card& card)
{
    // Not wrapped in optional_certificate: a missing root certificate is an exception, which in
    // beid_card_read fails the whole answer. The same holds for the citizen certificate.
    return Serializer::serialize(card.getRootCertificate());
}

template <class Card>
web::json::value beid_card_read_citizen_certificate(Card& card)
{
    return Serializer::serialize(card.getCitizenCertificate());
}

template <class Card>
web::json::value beid_card_read_authentication_certificate(Card& card)
{
    return detail::optional_certificate([&] { return card.getAuthenticationCertificate(); });
}

template <class Card>
web::json::value beid_card_read_non_repudiation_certificate(Card& card)
{
    return detail::optional_certificate([&] { return card.getNonRepudiationCertificate(); });
}

// Only the selected parts; a part that fails fails the whole answer.
template <class Card>
web::json::value beid_card_read(Card& card, const ReadSelection& selection)
{
    web::json::value result = web::json::value::object();
    // The order of this table, not that of the fields in ReadSelection, sets the reading order:
    // the rrn certificate is read before the root certificate. A new part needs a field, a key and
    // a reader here.
    const struct {
        bool selected;
        const char* key;
        web::json::value (*read)(Card&);
    } parts[] = {
        {selection.rn, "rn", beid_card_read_rn<Card>},
        {selection.address, "address", beid_card_read_address<Card>},
        {selection.picture, "picture", beid_card_read_picture<Card>},
        {selection.token, "token", beid_card_read_token_info<Card>},
        {selection.rrn_certificate, "rrn_certificate", beid_card_read_rrn_certificate<Card>},
        {selection.root_certificate, "root_certificate", beid_card_read_root_certificate<Card>},
        {selection.citizen_certificate, "citizen_certificate", beid_card_read_citizen_certificate<Card>},
        {selection.authentication_certificate, "authentication_certificate",
         beid_card_read_authentication_certificate<Card>},
        {selection.non_repudiation_certificate, "non_repudiation_certificate",
         beid_card_read_non_repudiation_certificate<Card>},
    };
    for (const auto& part : parts) {
        if (part.selected) {
            // Unselected parts leave no key behind: selecting rn and picture gives an object with
            // just "rn" and "picture".
            result[part.key] = part.read(card);
        }
    }
    return result;
}

// The final false selects card.sign rather than card.authenticate in the shared path.
template <class Card>
web::json::value beid_card_sign(Card& card, const config::VekConfig& config, const web::http::http_headers& headers,
                                const SignInput& input)
{
    return detail::sign_by_algorithm(card, config, headers, input, false);
}

template <class Card>
web::json::value beid_card_authenticate(Card& card, const config::VekConfig& config,
                                        const web::http::http_headers& headers, const SignInput& input)
{
    return detail::sign_by_algorithm(card, config, headers, input, true);
}

// The non-repudiation key is prepared as for a signature, then only the PIN is checked.
template <class Card>
web::json::value beid_card_verify_pin(Card& card, const config::VekConfig& config,
                                      const web::http::http_headers& headers, const VerifyPinInput& input)
{
    constexpr std::uint8_t algorithm = 0x01;
    // The PIN is checked against the key used for signatures, not the authentication key.
    constexpr std::uint8_t key = ::beid::smartcard::non_repudiation;
    plugin::card::use_chosen_pin(
        config, headers, input.pin, input.pinpad,
        input.os_dialog, [&](const std::string& pin) { card.selectKeyAndVerifyPin(algorithm, key, pin); },
        [&] { card.selectKeyAndVerifyPinOnReader(algorithm, key); });
    // Reached only if no step threw, so the null stands for a successful check; a failure is
    // reported by exception alone.
    return web::json::value::null();
}

}  // namespace orv::vek::plugin::beid
