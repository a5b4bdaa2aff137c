#pragma once

#include "readerapi/core/CardChannel.hpp"

#include "framework/logging/Log.hpp"

#include <exception>

namespace readerapi {

// A card transaction as a scope: begun in the constructor (its failure passes), ended in the
// destructor, which logs and swallows a failure to end it.
class CardTransaction {
public:
    explicit CardTransaction(CardChannel& channel) : channel_(channel) { channel_.beginTransaction(); }
    ~CardTransaction()
    {
        try {
            channel_.endTransaction();
        } catch (const std::exception& e) {
            FRAMEWORK_LOG_EXCEPTION(framework::logging::channel_readerapi, framework::logging::warning, e);
        }
    }
    CardTransaction(const CardTransaction&) = delete;
    CardTransaction& operator=(const CardTransaction&) = delete;

private:
    CardChannel& channel_;
};

}  // namespace readerapi
