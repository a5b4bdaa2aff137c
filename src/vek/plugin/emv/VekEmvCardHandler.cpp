/*
 * Runs single operations on an EMV card that is already open and returns their results as JSON.
 * Reads go from the card's mapping object straight to the serializer; the PIN check hands two
 * callbacks to use_chosen_pin and has no data to return. Nothing is caught here, so a card failure
 * reaches the caller as an exception.
 */
#include "vek/plugin/emv/VekEmvCardHandler.hpp"

#include "vek/plugin/card/PinChoice.hpp"
#include "vek/plugin/emv/data/VekEmvSerializer.hpp"

namespace orv::vek::plugin::emv {

using plugin::card::use_chosen_pin;
using web::json::value;

value emv_card_read(::emv::mapping::EmvCard& card, bool applications, bool application_data)
{
    // Starts as an object, so that with both flags false the answer is {} and not null.
    value read = value::object();
    if (applications) {
        read["applications"] = emv_card_read_applications(card);
    }
    if (application_data) {
        read["application_data"] = emv_card_read_application_data(card);
    }
    return read;
}

value emv_card_read_applications(::emv::mapping::EmvCard& card)
{
    return Serializer::serialize(card.applications());
}

value emv_card_read_application_data(::emv::mapping::EmvCard& card)
{
    return Serializer::serialize(card.applicationData());
}

value emv_card_read_icc_public_key_certificate(::emv::mapping::EmvCard& card, const PublicKeyCertificateInput& input)
{
    return Serializer::serialize(card.iccPublicKeyCertificate(input.aid));
}

value emv_card_read_issuer_public_key_certificate(::emv::mapping::EmvCard& card,
                                                  const PublicKeyCertificateInput& input)
{
    return Serializer::serialize(card.issuerPublicKeyCertificate(input.aid));
}

value emv_card_verify_pin(::emv::mapping::EmvCard& card, const config::VekConfig& config,
                          const web::http::http_headers& headers, const VerifyPinInput& input)
{
    // The first callback takes a PIN as text, the second needs none because the reader collects
    // it. Neither returns a result: a refused PIN has to arrive as an exception, and reaching the
    // return below means that none was thrown.
    use_chosen_pin(
        config, headers, input.pin, input.pinpad, input.os_dialog,
        [&card](const std::string& pin) { card.verifyPin(pin); }, [&card] { card.verifyPinOnReader(); });
    return value::null();
}

}  // namespace orv::vek::plugin::emv
