#pragma once

#include "readerapi/core/CardChannel.hpp"
#include "readerapi/core/detail/ICardChannel.hpp"

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace orv::test {

// What a scripted card channel was asked and what it answers; shared with the channel, so the
// test still reads it after the library has taken the channel over.
struct ChannelScript {
    framework::memory::ByteBuffer atr;
    std::vector<readerapi::ccid::Feature> features;
    std::function<framework::memory::ByteBuffer(const framework::memory::ByteBuffer&)> control;
    bool endTransactionFails = false;
    int transactionsBegun = 0;
    int transactionsEnded = 0;
    std::vector<framework::memory::ByteBuffer> controls;
};

// A card channel without a reader, for what a virtual card in vpcd cannot show: other ATRs, a
// reader with a PIN pad, a transaction that fails to end. It answers no command.
class ScriptedCardChannel : public readerapi::detail::ICardChannel {
public:
    explicit ScriptedCardChannel(std::shared_ptr<ChannelScript> script) : script_(std::move(script)) {}

    static readerapi::CardChannel make(std::shared_ptr<ChannelScript> script)
    {
        return readerapi::CardChannel(std::make_unique<ScriptedCardChannel>(std::move(script)));
    }

    void beginTransaction() override { ++script_->transactionsBegun; }
    void endTransaction() override
    {
        ++script_->transactionsEnded;
        if (script_->endTransactionFails) {
            throw std::runtime_error("the card was removed");
        }
    }
    bool isCardPresent() override { return true; }
    readerapi::contactless_type_t getContactlessType() override { return readerapi::none; }
    framework::memory::ByteBuffer getATR() override { return script_->atr; }
    std::vector<readerapi::ccid::Feature> getCCIDFeatures() override { return script_->features; }
    framework::memory::ByteBuffer sendCommand(const framework::memory::ByteBuffer&) override
    {
        return framework::memory::ByteBuffer{0x6D, 0x00};
    }
    framework::memory::ByteBuffer sendControl(const readerapi::ccid::Feature&,
                                              const framework::memory::ByteBuffer& data) override
    {
        script_->controls.push_back(data);
        return script_->control(data);
    }

private:
    std::shared_ptr<ChannelScript> script_;
};

}  // namespace orv::test
