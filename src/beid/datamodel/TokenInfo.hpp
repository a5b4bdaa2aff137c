#pragma once

#include "framework/core/asn1/Asn1Object.hpp"
#include "framework/memory/ByteBuffer.hpp"

#include <cstdint>
#include <string>

namespace beid::datamodel {

// The card's token information (file 5032 of DF00): a SEQUENCE whose first children of the
// tags 02 (version), 04 (serial number), 80 (label), 03 (two flag bytes) and 9E (four version
// bytes) are taken, in any order, other children ignored.
struct TokenInfo {
    TokenInfo(framework::memory::ByteBuffer raw_data, std::uint8_t version, framework::memory::ByteBuffer serial_number,
              std::string label, std::uint8_t prn_generation, std::uint8_t eid_compliant,
              std::uint8_t graphical_perso_version, std::uint8_t electrical_perso_version,
              std::uint8_t electrical_perso_interface_version, std::uint8_t version_rfu);

    // The object encoded again, in the shortest length forms.
    framework::memory::ByteBuffer raw_data;
    std::uint8_t version;
    framework::memory::ByteBuffer serial_number;
    std::string label;
    std::uint8_t prn_generation;
    std::uint8_t eid_compliant;
    std::uint8_t graphical_perso_version;
    std::uint8_t electrical_perso_version;
    std::uint8_t electrical_perso_interface_version;
    std::uint8_t version_rfu;
};

// Every failure raises framework::asn1::Asn1Exception; the first missing or malformed child
// (in the order version, serial number, label, flags, versions) names it.
TokenInfo from_asn1(const framework::asn1::Asn1Object& object, framework::asn1::asn1_type<TokenInfo>);

// The token information filling the whole file.
TokenInfo deserialize_token_info(const framework::memory::ByteBuffer& file);

}  // namespace beid::datamodel
