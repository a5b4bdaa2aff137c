#pragma once

#include "readerapi/core/CardReaderException.hpp"
#include "readerapi/core/ccid/Feature.hpp"

#include <optional>
#include <vector>

namespace readerapi::ccid {

// The reader's VERIFY_PIN_DIRECT feature, when it has a PIN pad. A driver that refuses the
// feature request (vpcd does) has none; a card removed or a reader gone meanwhile is not an
// answer about the PIN pad and keeps its error. Works on card and reader channels alike.
template <class Channel>
std::optional<Feature> findVerifyPinDirect(Channel& channel)
{
    std::vector<Feature> features;
    try {
        features = channel.getCCIDFeatures();
    } catch (const CardNotPresentException&) {
        throw;
    } catch (const CardReaderNotAvailableException&) {
        throw;
    } catch (const CardReaderException&) {
        return std::nullopt;
    }
    for (const auto& feature : features) {
        if (feature.id == VERIFY_PIN_DIRECT) {
            return feature;
        }
    }
    return std::nullopt;
}

}  // namespace readerapi::ccid
