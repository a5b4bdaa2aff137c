#pragma once

#include "readerapi/core/CardChannel.hpp"
#include "readerapi/core/CardReaderChannel.hpp"
#include "readerapi/core/CardReaderImpl.hpp"
#include "readerapi/core/ReaderState.hpp"

#include <chrono>
#include <memory>
#include <optional>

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
    // As poll, with no channel instead of the time-out exception.
    std::optional<CardChannel> tryPoll(std::chrono::milliseconds timeout) const;

    // The reader as it shows without a connection; it does not touch the channel slot.
    ReaderState getState() const;

    // Connects to the reader without waiting; refused while a channel of this object is open.
    CardReaderChannel openCardReaderChannel() const;

private:
    std::shared_ptr<impl> impl_;
};

}  // namespace readerapi
