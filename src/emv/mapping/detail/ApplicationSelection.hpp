#pragma once

#include "emv/datamodel/ApplicationInfo.hpp"
#include "emv/smartcard/EmvSmartCard.hpp"

#include <cstddef>
#include <optional>
#include <vector>

namespace emv::mapping::detail {

// Directory records read from the PSE at most.
constexpr std::size_t max_directory_records = 16;

// The AIDs tried, in this order, when the card has no usable payment system environment.
const std::vector<datamodel::ApplicationInfo>& known_applications();

// The FCI of the application, or none when the card refuses to select it (SELECT raises no
// other card error of the library).
std::optional<framework::memory::ByteBuffer> try_select(smartcard::EmvSmartCard& card,
                                                        const framework::memory::ByteBuffer& aid);

// The applications the payment system environment lists (PSE on contact, PPSE on contactless
// cards): records 1 on of its directory until the card refuses one, by priority, equal
// priorities in directory order. Not found when the environment cannot be selected or read.
struct DirectoryListing {
    bool found;
    std::vector<datamodel::ApplicationInfo> applications;
};
DirectoryListing applications_in_directory(smartcard::EmvSmartCard& card);

// Selects the application to work on, through the directory, else through the known AIDs;
// its FCI. None selecting raises EmvException "No application available on the card.".
framework::memory::ByteBuffer select_application(smartcard::EmvSmartCard& card);

}  // namespace emv::mapping::detail
