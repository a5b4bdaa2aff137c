#pragma once

#include "framework/memory/ByteBuffer.hpp"
#include "readerapi/core/ccid/Feature.hpp"

#include <vector>

namespace readerapi::pcsc {

// Tag: the length of control data refused for a pseudo-APDU.
struct pseudo_apdu_data_length_ {};

// FF C2 01 00 00: asks a pseudo-APDU reader for its features.
framework::memory::ByteBuffer pseudoApduFeatureRequest();

// The features of a pseudo-APDU feature answer: the tags at the even offsets before the status
// word; 06, 07 and 12 give features whose control code is the tag, other tags are skipped.
std::vector<ccid::Feature> parsePseudoApduFeatures(const framework::memory::ByteBuffer& answer);

// FF C2 01, the feature tag, the data length and the data. Data of more than 255 bytes cannot be
// told in the length byte and raises framework::InvalidArgumentException.
framework::memory::ByteBuffer makePseudoApduControl(const ccid::Feature& feature,
                                                    const framework::memory::ByteBuffer& data);

// The pseudo-APDU feature discovery over a connection.
template <class Handle>
std::vector<ccid::Feature> getPseudoApduFeatures(Handle& handle)
{
    return parsePseudoApduFeatures(handle.sendCommand(pseudoApduFeatureRequest()));
}

}  // namespace readerapi::pcsc
