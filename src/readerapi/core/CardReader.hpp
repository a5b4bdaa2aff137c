#pragma once

#include "readerapi/core/CardChannel.hpp"
#include "readerapi/core/CardReaderChannel.hpp"
#include "readerapi/core/CardReaderImpl.hpp"

#include <chrono>
#include <memory>

namespace readerapi {

// A shared handle to one reader object. Copies share one channel slot and one CCID feature
// cache: a reader object allows one open channel at a time.
class CardReader {
public:
    struct impl;

    explicit CardReader(CardReaderImpl reader);

    // Waits within the time-out until this reader object's open channel is gone and a card is
    // present, then connects. With 0 a present card is taken at once; otherwise
    // CardReaderTimeoutException at once.
    CardChannel poll(std::chrono::milliseconds timeout) const;

    // Connects to the reader without waiting; refused while a channel of this object is open.
    CardReaderChannel openCardReaderChannel() const;

private:
    std::shared_ptr<impl> impl_;
};

}  // namespace readerapi
