#pragma once

#include "readerapi/core/CardReader.hpp"

#include <memory>
#include <string>
#include <vector>

namespace readerapi::detail {

// A named source of readers, registered with the CardReaderFactory.
class ICardReaderProvider {
public:
    virtual ~ICardReaderProvider() = default;
    virtual std::string name() = 0;
    // The names of the readers it can reach now.
    virtual std::vector<std::string> listReaders() = 0;
    virtual std::unique_ptr<ICardReaderProvider> clone() = 0;
    virtual CardReader createCardReader(const std::string& readerName) = 0;
};

}  // namespace readerapi::detail
