/*
 * Converts between the JSON of the EMV routes and the records the card operations use, and defines
 * how the PIN input is moved and wiped. Parsing checks a body completely before it returns an
 * input. The serialize overloads build the answers' data, with the AID in hexadecimal and the
 * certificate's parts in Base64.
 */
#include "vek/plugin/emv/data/VekEmvSerializer.hpp"

#include "framework/memory/SecureWipe.hpp"
#include "vek/rest/JsonFields.hpp"
#include "vek/security/VekSecurity.hpp"

#include <utility>

namespace orv::vek::plugin::emv {

using framework::memory::ByteBuffer;
using web::json::value;

// An empty type that only names the detail, the AID's length, attached to the exception below.
struct aid_length_ {};

VerifyPinInput::VerifyPinInput(std::optional<std::string> pin, bool pinpad, bool os_dialog)
    : pin(std::move(pin)), pinpad(pinpad), os_dialog(os_dialog)
{
}

VerifyPinInput::VerifyPinInput(VerifyPinInput&& other) noexcept
    : pin(std::move(other.pin)), pinpad(other.pinpad), os_dialog(other.os_dialog)
{
    // Moving from a std::optional leaves it engaged, so this test still holds for a source that
    // had a PIN. The source is wiped as well because moving a short string, as a PIN usually is,
    // copies its characters and does not hand over a buffer.
    if (other.pin) {
        framework::memory::secure_wipe(*other.pin);
    }
}

VerifyPinInput::~VerifyPinInput()
{
    if (pin) {
        framework::memory::secure_wipe(*pin);
    }
}

PublicKeyCertificateInput Serializer::parsePublicKeyCertificateInput(const value& body)
{
    ByteBuffer aid = ByteBuffer::fromHexString(rest::required_field(body, "aid").as_string());
    // The limits count bytes, not digits, and both ends are allowed: 14 hexadecimal digits give 7
    // bytes and pass, 8 digits give 4 and are refused.
    if (aid.size() < min_aid_bytes || aid.size() > max_aid_bytes) {
        FRAMEWORK_THROW(framework::InvalidArgumentException("The AID must be 5 to 16 bytes long.")
                        << framework::tag<aid_length_>(aid.size()));
    }
    return {std::move(aid)};
}

VerifyPinInput Serializer::parseVerifyPinInput(const config::VekConfig& config, const value& body)
{
    // Both flags are required even when a PIN is sent, and as_bool throws for anything but a JSON
    // boolean.
    const bool pinpad = rest::required_field(body, "pinpad").as_bool();
    const bool osDialog = rest::required_field(body, "os_dialog").as_bool();
    std::optional<std::string> pin;
    // Without the field the optional stays empty, which leaves the choice to the two flags; an
    // empty optional is not the same as an empty PIN.
    if (const value* field = rest::find_field(body, "pin")) {
        pin = security::decrypt_pin(config, *field);
    }
    return VerifyPinInput(std::move(pin), pinpad, osDialog);
}

value Serializer::serialize(const ::emv::datamodel::ApplicationInfo& application)
{
    value out = value::object();
    out["aid"] = value::string(application.aid.toHexString());
    out["label"] = value::string(application.label);
    // The cast selects the int overload of value::number.
    out["priority"] = value::number(static_cast<int>(application.priority));
    return out;
}

value Serializer::serialize(const std::vector<::emv::datamodel::ApplicationInfo>& applications)
{
    std::vector<value> list;
    list.reserve(applications.size());
    for (const auto& application : applications) {
        list.push_back(serialize(application));
    }
    // Keeps the card object's order; a card with no applications gives [] and not null.
    return value::array(std::move(list));
}

value Serializer::serialize(const ::emv::datamodel::ApplicationData& data)
{
    value out = value::object();
    out["pan"] = value::string(data.pan);
    out["name"] = value::string(data.name);
    out["effective_date"] = value::string(data.effective_date);
    out["expiration_date"] = value::string(data.expiration_date);
    out["country"] = value::string(data.country);
    out["country_code"] = value::string(data.country_code);
    out["language"] = value::string(data.language);
    return out;
}

value Serializer::serialize(const ::emv::datamodel::PublicKeyCertificate& certificate)
{
    value out = value::object();
    out["data"] = value::string(certificate.data.toBase64String());
    out["exponent"] = value::string(certificate.exponent.toBase64String());
    out["remainder"] = value::string(certificate.remainder.toBase64String());
    return out;
}

}  // namespace orv::vek::plugin::emv
