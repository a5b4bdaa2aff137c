/*
 * Builds and reads the pseudo-APDUs that carry reader features over the ordinary command channel.
 * A tag found in the feature answer becomes a feature's control code, which later goes back out as
 * a byte of the control command.
 */
#include "readerapi/pcsc/PseudoApdu.hpp"

#include "framework/BasicException.hpp"
#include "readerapi/pcsc/FeatureList.hpp"

namespace readerapi::pcsc {

framework::memory::ByteBuffer pseudoApduFeatureRequest()
{
    return {0xFF, 0xC2, 0x01, 0x00, 0x00};
}

std::vector<ccid::Feature> parsePseudoApduFeatures(const framework::memory::ByteBuffer& answer)
{
    std::vector<ccid::Feature> features;
    // Also keeps size() - 2 below from wrapping around on an answer shorter than the status word.
    if (answer.size() <= 2) {
        return features;
    }
    // For 06 00 07 00 90 00 the size is 6, so i takes 0 and 2 and yields tags 06 and 07.
    for (std::size_t i = 0; i < answer.size() - 2; i += 2) {
        // The feature's control code is its tag.
        if (const auto feature = feature_of_tag(answer[i])) {
            features.push_back({*feature, answer[i]});
        }
    }
    return features;
}

framework::memory::ByteBuffer makePseudoApduControl(const ccid::Feature& feature,
                                                    const framework::memory::ByteBuffer& data)
{
    if (data.size() > 255) {
        FRAMEWORK_THROW(framework::InvalidArgumentException("Invalid pseudo-APDU control data length.")
                        << framework::tag<pseudo_apdu_data_length_>(data.size()));
    }
    // The control code is cut to one byte, which loses nothing for features from
    // parsePseudoApduFeatures(). Feature 06 with two data bytes gives FF C2 01 06 02 and the data.
    framework::memory::ByteBuffer command{0xFF, 0xC2, 0x01, static_cast<std::uint8_t>(feature.controlCode),
                                          static_cast<std::uint8_t>(data.size())};
    return command.append(data);
}

}  // namespace readerapi::pcsc
