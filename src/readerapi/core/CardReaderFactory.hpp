#pragma once

#include "readerapi/core/CardReader.hpp"
#include "readerapi/core/CardReaderProvider.hpp"

#include <string>
#include <vector>

namespace readerapi {

// The process-wide registry of named reader providers. One mutex serialises registration,
// listing and reader creation, and is held across the providers' calls.
class CardReaderFactory {
public:
    // A provider whose name is registered raises CardReaderProviderAlreadyRegisteredException.
    static void addProvider(CardReaderProvider provider);
    static bool hasProvider(const std::string& providerName);
    // The readers of every provider, providers in registration order.
    static std::vector<std::string> listCardReaders();
    // A new reader object from the first provider that lists the exact name; none raises
    // CardReaderNotAvailableException.
    static CardReader createCardReader(const std::string& readerName);
};

}  // namespace readerapi
