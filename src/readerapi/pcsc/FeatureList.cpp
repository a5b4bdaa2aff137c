/*
 * Decodes a reader's answer to the feature request into the features this API knows, pairing each
 * with the control code to use for it. Malformed answers raise through the PC/SC error gate.
 */
#include "readerapi/pcsc/FeatureList.hpp"

#include "readerapi/pcsc/PCSCErrorGate.hpp"

#include <reader.h>
#include <winscard.h>

namespace readerapi::pcsc {

std::optional<ccid::feature_t> feature_of_tag(std::uint8_t tag)
{
    switch (tag) {
    case FEATURE_VERIFY_PIN_DIRECT:
        return ccid::VERIFY_PIN_DIRECT;
    case FEATURE_MODIFY_PIN_DIRECT:
        return ccid::MODIFY_PIN_DIRECT;
    case FEATURE_GET_TLV_PROPERTIES:
        return ccid::GET_TLV_PROPERTIES;
    default:
        return std::nullopt;
    }
}

std::vector<ccid::Feature> parseFeatureList(const framework::memory::ByteBuffer& answer)
{
    constexpr std::size_t entrySize = 6;
    // An empty answer passes this check and gives an empty list.
    if (answer.size() % entrySize != 0) {
        raise_pcsc_error(to_result_code(SCARD_E_INVALID_VALUE), "SCardControl", "Invalid data length.",
                         READERAPI_PCSC_SITE);
    }
    std::vector<ccid::Feature> features;
    for (std::size_t i = 0; i < answer.size(); i += entrySize) {
        // Checked before the tag, so a bad length raises even in an entry that would be skipped.
        if (answer[i + 1] != 4) {
            raise_pcsc_error(to_result_code(SCARD_E_INVALID_VALUE), "SCardControl", "Invalid length value.",
                             READERAPI_PCSC_SITE);
        }
        // For example, the entry 06 04 42 33 00 12 gives VERIFY_PIN_DIRECT with code 0x42330012.
        const std::uint32_t code = (std::uint32_t{answer[i + 2]} << 24) | (std::uint32_t{answer[i + 3]} << 16) |
                                   (std::uint32_t{answer[i + 4]} << 8) | std::uint32_t{answer[i + 5]};
        if (const auto feature = feature_of_tag(answer[i])) {
            features.push_back({*feature, code});
        }
    }
    return features;
}

}  // namespace readerapi::pcsc
