#pragma once

#include "support/CardModel.hpp"
#include "support/ResponseChain.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace orv::test {

// A card that answers from a table of exact commands. Unknown commands get 6D 00.
class ScriptedCard : public CardModel {
public:
    using Handler = std::function<std::optional<framework::memory::ByteBuffer>(const framework::memory::ByteBuffer&)>;

    explicit ScriptedCard(framework::memory::ByteBuffer atr);

    // The fixed answer to a command.
    ScriptedCard& answer(const framework::memory::ByteBuffer& command, framework::memory::ByteBuffer response);
    // Answers 61xx to the command and serves `data` through GET RESPONSE (00 C0 00 00 Le) in
    // pieces of at most Le bytes, each followed by 61xx while more is left, the last by
    // finalStatus.
    ScriptedCard& answerChained(const framework::memory::ByteBuffer& command, framework::memory::ByteBuffer data,
                                std::uint16_t finalStatus = 0x9000);
    ScriptedCard& answerWith(const framework::memory::ByteBuffer& command, Handler handler);
    // Leaves the reader when it receives the command, without answering.
    ScriptedCard& leaveOn(const framework::memory::ByteBuffer& command);
    ScriptedCard& otherwise(framework::memory::ByteBuffer response);

    // The ATR given from the next power-up or reset on.
    void setAtr(framework::memory::ByteBuffer atr);
    std::size_t resetCount() const;

    framework::memory::ByteBuffer atr() override;
    void reset() override;
    std::optional<framework::memory::ByteBuffer> process(const framework::memory::ByteBuffer& command) override;

private:
    mutable std::mutex mutex_;
    framework::memory::ByteBuffer atr_;
    std::map<framework::memory::ByteBuffer, Handler> handlers_;
    framework::memory::ByteBuffer otherwise_{0x6D, 0x00};
    ResponseChain chain_;
    std::size_t resets_ = 0;
};

}  // namespace orv::test
