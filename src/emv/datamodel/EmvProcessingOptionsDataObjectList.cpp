/*
 * Builds the GET PROCESSING OPTIONS data from the FCI that an application returns when selected.
 * The proprietary template is found first; its PDOL is answered value by value in pdol_values and
 * wrapped by command_of, while language and country are copied out as text. Both steps enforce the
 * size limit, since the card chooses the lengths.
 */
#include "emv/EmvException.hpp"
#include "emv/datamodel/ProcessingOptionsDataObjectList.hpp"
#include "framework/core/asn1/Asn1Object.hpp"

#include <optional>

namespace emv::datamodel {
namespace {

using framework::asn1::Asn1Object;
using framework::memory::ByteBuffer;

constexpr std::uint16_t tag_fci = 0x6F;
constexpr std::uint16_t tag_proprietary = 0xA5;
constexpr std::uint16_t tag_pdol = 0x9F38;
constexpr std::uint16_t tag_language = 0x5F2D;
constexpr std::uint16_t tag_issuer_discretionary = 0xBF0C;
constexpr std::uint16_t tag_issuer_country = 0x5F55;
constexpr std::uint16_t tag_terminal_type = 0x9F35;
constexpr std::uint8_t command_template = 0x83;
// Terminal type 37: an unattended, offline-only terminal of a cardholder.
constexpr std::uint8_t terminal_type = 0x37;
constexpr const char* pdol_too_long = "The PDOL asks for more data than one command carries.";

std::optional<Asn1Object> proprietary_template(const ByteBuffer& fci)
{
    const Asn1Object object = Asn1Object::deserialize(fci);
    if (object.tag() != tag_fci) {
        FRAMEWORK_THROW(EmvException("Invalid start of the select application data"));
    }
    // Empty when the FCI has no proprietary template, which the caller treats as an application
    // without a PDOL.
    return framework::asn1::find_child(object, tag_proprietary);
}

std::string text_of(const std::optional<Asn1Object>& object)
{
    return object ? std::string(object->value().begin(), object->value().end()) : std::string();
}

// The data objects the PDOL asks for, each as zeros of its length but the terminal type, with
// tags read as the ASN.1 reader reads them (two bytes when the low five bits are set).
ByteBuffer pdol_values(const ByteBuffer& pdol)
{
    // The PDOL holds only tags and lengths, and the answer only values, in the same order. For 9F
    // 35 01 9F 1A 02 the values are 37 00 00, and the finished command is 83 03 37 00 00.
    ByteBuffer values;
    std::size_t position = 0;
    while (position < pdol.size()) {
        std::size_t tagLength = (pdol[position] & 0x1F) == 0x1F ? 2 : 1;
        // An entry cut off before its length byte ends the list; the values gathered so far are
        // kept.
        if (pdol.size() - position < tagLength + 1) {
            break;
        }
        const std::uint16_t tag =
            tagLength == 2 ? static_cast<std::uint16_t>(pdol[position] * 256 + pdol[position + 1]) : pdol[position];
        const std::size_t length = pdol[position + tagLength];
        // Checked before appending, so the buffer never grows past the limit however many entries
        // the PDOL has.
        if (values.size() + length > max_processing_options_data) {
            FRAMEWORK_THROW(EmvInvalidCardDataException(pdol_too_long));
        }
        if (tag == tag_terminal_type && length > 0) {
            // The terminal type goes in the last byte behind leading zeros: a requested length of
            // 3 gives 00 00 37.
            values.append(length - 1, 0x00).append(terminal_type);
        } else {
            values.append(length, 0x00);
        }
        position += tagLength + 1;
    }
    return values;
}

// Template 83 around the values, its length in BER form (81 xx from 128 on).
ByteBuffer command_of(const ByteBuffer& values)
{
    ByteBuffer command{command_template};
    if (values.size() >= 0x80) {
        command.append(0x81);
    }
    command.append(static_cast<std::uint8_t>(values.size())).append(values);
    // The limit covers the template's own header too. With the three bytes 83 81 xx in front, 252
    // bytes of values just fit, and 253 are refused although pdol_values lets them through.
    if (command.size() > max_processing_options_data) {
        FRAMEWORK_THROW(EmvInvalidCardDataException(pdol_too_long));
    }
    return command;
}

}  // namespace

ProcessingOptionsDataObjectList processing_options_from_fci(const ByteBuffer& fci)
{
    // The command 83 00 is an empty template, which stands when there is no PDOL to answer.
    ProcessingOptionsDataObjectList result{ByteBuffer{command_template, 0x00}, {}, {}};
    const auto proprietary = proprietary_template(fci);
    if (!proprietary) {
        return result;
    }
    if (const auto pdol = framework::asn1::find_child(*proprietary, tag_pdol)) {
        result.command = command_of(pdol_values(pdol->value()));
    }
    result.language = text_of(framework::asn1::find_child(*proprietary, tag_language));
    // The country lies one level deeper, inside the issuer discretionary template.
    result.country = text_of(framework::asn1::find_nested(*proprietary, {tag_issuer_discretionary, tag_issuer_country}));
    return result;
}

}  // namespace emv::datamodel
