#pragma once

#include "readerapi/core/ReaderState.hpp"
#include "readerapi/core/detail/ICardChannel.hpp"
#include "readerapi/core/detail/ICardReaderChannel.hpp"

#include <memory>
#include <string>

namespace readerapi::detail {

// One reader of one provider.
class ICardReaderImpl {
public:
    virtual ~ICardReaderImpl() = default;
    // A non-blocking check.
    virtual bool isCardPresent() = 0;
    // A non-blocking look at the reader, without a connection.
    virtual ReaderState getState() = 0;
    virtual std::string getName() = 0;
    virtual std::unique_ptr<ICardChannel> createCardChannel() = 0;
    virtual std::unique_ptr<ICardReaderChannel> createCardReaderChannel() = 0;
};

}  // namespace readerapi::detail
