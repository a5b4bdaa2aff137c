#pragma once

#include "emv/datamodel/ApplicationData.hpp"
#include "emv/datamodel/ApplicationFileLocator.hpp"
#include "emv/datamodel/ApplicationInfo.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace emv::mapping {

// Short file identifiers an EMV card may name (31 is reserved; larger values do not fit P2).
constexpr std::uint8_t min_sfi = 1;
constexpr std::uint8_t max_sfi = 30;
// Digits a primary account number has at most.
constexpr std::size_t max_pan_digits = 19;

// Tag of a refused short file identifier.
struct card_sfi_ {};

// Reads card answers, each as one TLV object walked to the fixed depth its form has.
class EmvCardParser {
public:
    EmvCardParser() = delete;

    // The SFI of the directory file in a PSE FCI (6F, A5, 88); outside 1 to 30
    // EmvInvalidCardDataException.
    static std::uint8_t parseSfiFromPse(const framework::memory::ByteBuffer& fci);
    // The applications of one directory record (70 of 61 templates, each 4F, 50, 87), by
    // priority, equal priorities in record order.
    static std::vector<datamodel::ApplicationInfo> parseApplicationsOnCard(const framework::memory::ByteBuffer& record);
    // The application an FCI describes (6F, 84, A5 with 50 and 87); `name` when it has no label.
    static datamodel::ApplicationInfo parseApplicationInfo(const framework::memory::ByteBuffer& fci,
                                                           const std::string& name);
    // The AFL of a GET PROCESSING OPTIONS answer: 94 in format 2 (77), or the value of 80 after
    // the two AIP bytes in format 1. An SFI outside 1 to 30 raises EmvInvalidCardDataException.
    static std::vector<datamodel::ApplicationFileLocator> parseApplicationFileLocator(
        const framework::memory::ByteBuffer& answer);
    // Updates the fields whose tags the record (70) holds.
    static void parseApplicationData(const framework::memory::ByteBuffer& record, datamodel::ApplicationData& data);
    // The value of a direct child of the record (70) with the tag.
    static std::optional<framework::memory::ByteBuffer> findPublicKeyCertificateTag(
        const framework::memory::ByteBuffer& record, std::uint16_t tag);
};

}  // namespace emv::mapping
