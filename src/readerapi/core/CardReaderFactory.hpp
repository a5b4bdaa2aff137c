#pragma once

#include "readerapi/core/CardReader.hpp"
#include "readerapi/core/CardReaderProvider.hpp"

#include <string>
#include <vector>

namespace readerapi {

// The process-wide registry of named reader providers. Its mutex guards the registry only; the
// providers' calls run outside it, so one slow provider call holds up no other caller.
class CardReaderFactory {
public:
    // A provider whose name is registered raises CardReaderProviderAlreadyRegisteredException.
    static void addProvider(CardReaderProvider provider);
    static bool hasProvider(const std::string& providerName);
    // The readers of every provider, providers in registration order.
    static std::vector<std::string> listCardReaders();
    // A new reader object from the first provider that lists the exact name (in the latest
    // listing, or a new one for a name it does not hold); none raises
    // CardReaderNotAvailableException.
    static CardReader createCardReader(const std::string& readerName);
};

}  // namespace readerapi
