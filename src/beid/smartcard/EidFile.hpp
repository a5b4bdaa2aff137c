#pragma once

#include <cstddef>
#include <cstdint>

namespace beid::smartcard {

// The card's files, in the order of the card object's caches.
enum class EidFile : std::size_t {
    identity,
    address,
    photo,
    identitySignature,
    addressSignature,
    rrnCertificate,
    rootCertificate,
    citizenCertificate,
    authenticationCertificate,
    nonRepudiationCertificate,
};

constexpr std::size_t eid_file_count = 10;

// Where a file lies: its dedicated file under the master file and its identifier there.
struct EidFileLocation {
    std::uint16_t dedicatedFile;
    std::uint16_t elementaryFile;
};

constexpr std::uint16_t master_file = 0x3F00;
constexpr std::uint16_t identity_df = 0xDF01;
constexpr std::uint16_t certificates_df = 0xDF00;

constexpr EidFileLocation eid_file_locations[eid_file_count] = {
    {identity_df, 0x4031},     {identity_df, 0x4033},     {identity_df, 0x4035},     {identity_df, 0x4032},
    {identity_df, 0x4034},     {certificates_df, 0x503C}, {certificates_df, 0x503B}, {certificates_df, 0x503A},
    {certificates_df, 0x5038}, {certificates_df, 0x5039},
};

constexpr EidFileLocation location_of(EidFile file)
{
    return eid_file_locations[static_cast<std::size_t>(file)];
}

}  // namespace beid::smartcard
