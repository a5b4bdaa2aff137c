#pragma once

#include "framework/memory/ByteBuffer.hpp"
#include "readerapi/core/ccid/Feature.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace readerapi::pcsc {

// The feature a PC/SC part 10 feature tag stands for: 06, 07 and 12; none for other tags.
std::optional<ccid::feature_t> feature_of_tag(std::uint8_t tag);

// The features of a PC/SC part 10 feature request answer (6-byte entries: tag, length 4,
// control code big-endian), in answer order; tags other than 06, 07 and 12 are skipped. A
// length that is not a multiple of 6 raises "Invalid data length.", an entry whose length
// byte is not 4 "Invalid length value." (both CardReaderException, as SCARD_E_INVALID_VALUE).
std::vector<ccid::Feature> parseFeatureList(const framework::memory::ByteBuffer& answer);

}  // namespace readerapi::pcsc
