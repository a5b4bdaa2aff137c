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

// Releases the idle contexts that listings and status checks keep, for a library that is
// unloaded while the process goes on; no PC/SC call of the library may follow.
void releaseSharedPCSCContexts() noexcept;

}  // namespace readerapi::pcsc
