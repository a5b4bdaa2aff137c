#pragma once

#include "readerapi/core/CardReader.hpp"
#include "readerapi/core/CardReaderException.hpp"
#include "readerapi/core/detail/CardChannelImpl.hpp"
#include "readerapi/core/detail/CardReaderAdapter.hpp"
#include "readerapi/core/detail/CardReaderChannelAdapter.hpp"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orv::test {

// The state of one fake reader, shared by the test and the reader objects built for it.
struct FakeReaderState {
    std::mutex mutex;
    bool cardPresent = false;
    // Counts card insertions and removals, as pcscd does, for the reader's state word.
    int cardEvents = 0;
    // How often a reader object asked whether a card is present.
    int presenceChecks = 0;
    // Connections the fake has open now, and the most there ever were at once.
    int openConnections = 0;
    int mostOpenConnections = 0;
    int featureQueries = 0;
    std::vector<readerapi::ccid::Feature> features;
    // Raised by the next feature query, when set.
    bool failNextFeatureQuery = false;
    // Raised by the next createCardChannel, when set.
    std::function<void()> beforeConnect;

    void opened()
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++openConnections;
        mostOpenConnections = std::max(mostOpenConnections, openConnections);
    }
    void closed()
    {
        std::lock_guard<std::mutex> lock(mutex);
        --openConnections;
    }
};

// A connection of the fake: counts itself open from construction to destruction.
class FakeConnection {
public:
    explicit FakeConnection(std::shared_ptr<FakeReaderState> state) : state_(std::move(state)) { state_->opened(); }
    FakeConnection(const FakeConnection&) = delete;
    ~FakeConnection() { state_->closed(); }

    std::vector<readerapi::ccid::Feature> getCCIDFeatures()
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        ++state_->featureQueries;
        if (std::exchange(state_->failNextFeatureQuery, false)) {
            FRAMEWORK_THROW(readerapi::CardReaderException("feature query failed"));
        }
        return state_->features;
    }
    framework::memory::ByteBuffer sendControl(const readerapi::ccid::Feature&, const framework::memory::ByteBuffer& data)
    {
        return data;
    }
    void beginTransaction() {}
    void endTransaction() {}
    bool isCardPresent() { return true; }
    readerapi::contactless_type_t getContactlessType() { return readerapi::none; }
    framework::memory::ByteBuffer getATR() { return {0x3B, 0x00}; }
    framework::memory::ByteBuffer sendCommand(const framework::memory::ByteBuffer& command) { return command; }

protected:
    std::shared_ptr<FakeReaderState> state_;
};

class FakeReader {
public:
    FakeReader(std::string name, std::shared_ptr<FakeReaderState> state) : name_(std::move(name)), state_(std::move(state))
    {
    }

    bool isCardPresent()
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        ++state_->presenceChecks;
        return state_->cardPresent;
    }
    readerapi::ReaderState getState()
    {
        readerapi::ReaderState state;
        state.cardPresent = isCardPresent();
        state.atr = state.cardPresent ? framework::memory::ByteBuffer{0x3B, 0x00} : framework::memory::ByteBuffer{};
        const std::lock_guard<std::mutex> lock(state_->mutex);
        state.stateWord = static_cast<std::uint32_t>((state.cardPresent ? 1 : 0) | (state_->cardEvents << 16));
        return state;
    }
    std::string getName() { return name_; }
    std::unique_ptr<readerapi::detail::ICardChannel> createCardChannel()
    {
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            hook = std::exchange(state_->beforeConnect, nullptr);
        }
        if (hook) {
            hook();
        }
        return std::make_unique<readerapi::detail::CardChannelImpl<FakeConnection>>(state_);
    }
    std::unique_ptr<readerapi::detail::ICardReaderChannel> createCardReaderChannel()
    {
        return std::make_unique<readerapi::detail::CardReaderChannelAdapter<FakeConnection>>(state_);
    }

private:
    std::string name_;
    std::shared_ptr<FakeReaderState> state_;
};

// A reader object over a fake reader state.
inline readerapi::CardReader makeFakeReader(const std::string& name, std::shared_ptr<FakeReaderState> state)
{
    return readerapi::CardReader(readerapi::CardReaderImpl(
        std::make_unique<readerapi::detail::CardReaderAdapter<FakeReader>>(name, std::move(state))));
}

}  // namespace orv::test
