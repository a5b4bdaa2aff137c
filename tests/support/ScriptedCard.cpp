#include "support/ScriptedCard.hpp"

#include <algorithm>
#include <utility>

namespace orv::test {

using framework::memory::ByteBuffer;

ByteBuffer more_data_status(std::size_t left)
{
    return ByteBuffer{0x61, static_cast<std::uint8_t>(left >= 256 ? 0 : left)};
}

ScriptedCard::ScriptedCard(ByteBuffer atr) : atr_(std::move(atr)) {}

ScriptedCard& ScriptedCard::answer(const ByteBuffer& command, ByteBuffer response)
{
    return answerWith(command, [response = std::move(response)](const ByteBuffer&) { return response; });
}

ScriptedCard& ScriptedCard::answerChained(const ByteBuffer& command, ByteBuffer data, std::uint16_t finalStatus)
{
    return answerWith(command, [this, data = std::move(data), finalStatus](const ByteBuffer&) {
        // Called with the mutex held by process().
        pending_ = data;
        pendingStatus_ = finalStatus;
        chaining_ = true;
        return std::optional<ByteBuffer>(more_data_status(pending_.size()));
    });
}

ScriptedCard& ScriptedCard::answerWith(const ByteBuffer& command, Handler handler)
{
    std::lock_guard<std::mutex> lock(mutex_);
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
    chaining_ = false;
}

std::optional<ByteBuffer> ScriptedCard::nextChainPiece(const ByteBuffer& command)
{
    const std::size_t le = command[4] == 0 ? 256 : command[4];
    const std::size_t count = std::min(le, pending_.size());
    ByteBuffer piece = pending_.substr(0, count);
    pending_ = pending_.substr(count);
    if (!pending_.empty()) {
        return piece.append(more_data_status(pending_.size()));
    }
    chaining_ = false;
    return piece.append(static_cast<std::uint8_t>(pendingStatus_ >> 8))
        .append(static_cast<std::uint8_t>(pendingStatus_ & 0xFF));
}

std::optional<ByteBuffer> ScriptedCard::process(const ByteBuffer& command)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const bool getResponse = command.size() == 5 && command[0] == 0x00 && command[1] == 0xC0 && command[2] == 0x00 &&
                             command[3] == 0x00;
    if (chaining_ && getResponse) {
        return nextChainPiece(command);
    }
    chaining_ = false;
    const auto handler = handlers_.find(command);
    if (handler == handlers_.end()) {
        return otherwise_;
    }
    return handler->second(command);
}

}  // namespace orv::test
