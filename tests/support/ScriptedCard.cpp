/*
 * Looks each command up in a table of handlers, with fixed, chained and silent answers all stored
 * as handlers. A running response chain takes precedence over the table. One mutex guards table,
 * ATR, chain and reset count, so a test can change the script while another thread drives the
 * card.
 */
#include "support/ScriptedCard.hpp"

#include <utility>

namespace orv::test {

using framework::memory::ByteBuffer;

ScriptedCard::ScriptedCard(ByteBuffer atr) : atr_(std::move(atr)) {}

ScriptedCard& ScriptedCard::answer(const ByteBuffer& command, ByteBuffer response)
{
    return answerWith(command, [response = std::move(response)](const ByteBuffer&) { return response; });
}

ScriptedCard& ScriptedCard::answerChained(const ByteBuffer& command, ByteBuffer data, std::uint16_t finalStatus)
{
    // The data is copied at each call, so the same command can start the chain again from the
    // beginning.
    return answerWith(command, [this, data = std::move(data), finalStatus](const ByteBuffer&) {
        // Called with the mutex held by process().
        return std::optional<ByteBuffer>(chain_.start(data, finalStatus));
    });
}

ScriptedCard& ScriptedCard::answerWith(const ByteBuffer& command, Handler handler)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A second script for the same command replaces the first.
    handlers_[command] = std::move(handler);
    return *this;
}

ScriptedCard& ScriptedCard::leaveOn(const ByteBuffer& command)
{
    return answerWith(command, [](const ByteBuffer&) { return std::optional<ByteBuffer>(); });
}

ScriptedCard& ScriptedCard::otherwise(ByteBuffer response)
{
    std::lock_guard<std::mutex> lock(mutex_);
    otherwise_ = std::move(response);
    return *this;
}

void ScriptedCard::setAtr(ByteBuffer atr)
{
    std::lock_guard<std::mutex> lock(mutex_);
    atr_ = std::move(atr);
}

std::size_t ScriptedCard::resetCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return resets_;
}

ByteBuffer ScriptedCard::atr()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return atr_;
}

void ScriptedCard::reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++resets_;
    // A reset card forgets the rest of a chained answer.
    chain_.stop();
}

std::optional<ByteBuffer> ScriptedCard::process(const ByteBuffer& command)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (chain_.continues(command)) {
        return chain_.next(command);
    }
    // Any command other than a fitting GET RESPONSE abandons the remaining data.
    chain_.stop();
    const auto handler = handlers_.find(command);
    if (handler == handlers_.end()) {
        return otherwise_;
    }
    // The handler runs with the mutex held, so it must not call this card's locking methods, such
    // as setAtr or resetCount: the mutex is not recursive.
    return handler->second(command);
}

}  // namespace orv::test
