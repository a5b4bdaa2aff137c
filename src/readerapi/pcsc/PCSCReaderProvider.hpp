#pragma once

#include "readerapi/core/CardReader.hpp"

#include <string>
#include <vector>

namespace readerapi::pcsc {

// The provider of PC/SC readers, registered as "pcsc" through
// readerapi::detail::CardReaderProviderAdapter. Stateless.
class PCSCReaderProvider {
public:
    std::string name() const;
    // Uses a context that lives only for the listing.
    std::vector<std::string> listReaders() const;
    CardReader createCardReader(const std::string& readerName) const;
};

// Registers the provider unless one named "pcsc" is already there.
void registerPCSCReaderProvider();

// Releases the PC/SC contexts kept idle for listings and status checks. A card container calls
// it as its plug-in object goes, so that no context it established outlives the object (a
// later call establishes new ones).
void releaseSharedContexts();

}  // namespace readerapi::pcsc
