/*
 * Decodes the bytes of a token information file into a TokenInfo. The outer object is decoded and
 * its tag checked first, then its children are looked up by tag and converted, and the constructor
 * only stores the results. Structural faults found here share one message, while faults inside a
 * child come from the ASN.1 library's own conversions.
 */
#include "beid/datamodel/TokenInfo.hpp"

#include "framework/core/asn1/Asn1Exception.hpp"

#include <utility>
#include <vector>

namespace beid::datamodel {

using framework::asn1::Asn1Exception;
using framework::asn1::Asn1Object;
using framework::asn1::asn1_type;
using framework::memory::ByteBuffer;

namespace {

constexpr char not_token_info[] = "The ASN.1 object does not contain a valid token info object.";
constexpr std::uint16_t sequence_tag = 0x30;
constexpr std::size_t least_children = 5;
constexpr std::size_t version_byte_count = 4;

// Returns the first child with the tag, so a later duplicate is ignored. The reference points into
// the vector given, which must outlive it; a missing tag raises and never returns.
const Asn1Object& child_with_tag(const std::vector<Asn1Object>& children, std::uint16_t tag)
{
    for (const Asn1Object& child : children) {
        if (child.tag() == tag) {
            return child;
        }
    }
    FRAMEWORK_THROW(Asn1Exception(not_token_info));
}

}  // namespace

TokenInfo::TokenInfo(ByteBuffer raw_data, std::uint8_t version, ByteBuffer serial_number, std::string label,
                     std::uint8_t prn_generation, std::uint8_t eid_compliant, std::uint8_t graphical_perso_version,
                     std::uint8_t electrical_perso_version, std::uint8_t electrical_perso_interface_version,
                     std::uint8_t version_rfu)
    : raw_data(std::move(raw_data)),
      version(version),
      serial_number(std::move(serial_number)),
      label(std::move(label)),
      prn_generation(prn_generation),
      eid_compliant(eid_compliant),
      graphical_perso_version(graphical_perso_version),
      electrical_perso_version(electrical_perso_version),
      electrical_perso_interface_version(electrical_perso_interface_version),
      version_rfu(version_rfu)
{
}

// Does not look at the object's own tag; deserialize_token_info does that before calling.
TokenInfo from_asn1(const Asn1Object& object, asn1_type<TokenInfo>)
{
    const std::vector<Asn1Object> children = from_asn1(object, asn1_type<std::vector<Asn1Object>>());
    // Only a quick rejection: five children that all have tag 02 pass here and fail at the lookup
    // of 04.
    if (children.size() < least_children) {
        FRAMEWORK_THROW(Asn1Exception(not_token_info));
    }
    // The order of these lookups decides which fault is raised when several children are bad.
    const unsigned char version = from_asn1(child_with_tag(children, 0x02), asn1_type<unsigned char>());
    const ByteBuffer& serial = child_with_tag(children, 0x04).value();
    const ByteBuffer& label = child_with_tag(children, 0x80).value();
    const unsigned short flags = from_asn1(child_with_tag(children, 0x03), asn1_type<unsigned short>());
    const ByteBuffer& versions = child_with_tag(children, 0x9E).value();
    // Must come before the constructor call below, which indexes versions[0] to versions[3].
    if (versions.size() != version_byte_count) {
        FRAMEWORK_THROW(Asn1Exception(not_token_info));
    }
    // The high flag byte becomes prn_generation and the low one eid_compliant: flags 0x0401 give 4
    // and 1.
    return TokenInfo(object.serialize(), version, serial, std::string(label.begin(), label.end()),
                     static_cast<std::uint8_t>(flags >> 8), static_cast<std::uint8_t>(flags & 0xFF), versions[0],
                     versions[1], versions[2], versions[3]);
}

TokenInfo deserialize_token_info(const ByteBuffer& file)
{
    const Asn1Object object = Asn1Object::deserialize(file);
    if (object.tag() != sequence_tag) {
        FRAMEWORK_THROW(Asn1Exception(not_token_info));
    }
    return from_asn1(object, asn1_type<TokenInfo>());
}

}  // namespace beid::datamodel
