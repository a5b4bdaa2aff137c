#include "readerapi/core/CardReader.hpp"

#include "framework/logging/Log.hpp"
#include "readerapi/core/CardChannelImpl.hpp"
#include "readerapi/core/CardReaderException.hpp"
#include "readerapi/core/detail/CardChannelImpl.hpp"
#include "readerapi/core/detail/CardReaderChannelAdapter.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace readerapi {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// How often a poll looks for a card.
constexpr milliseconds card_poll_interval{10};

// A time-out far beyond any wait is cut, so that the deadline cannot overflow the clock.
Clock::time_point deadlineAfter(milliseconds timeout)
{
    constexpr milliseconds longest = std::chrono::hours(24 * 365);
    return Clock::now() + std::clamp(timeout, milliseconds::zero(), longest);
}

}  // namespace

struct CardReader::impl : std::enable_shared_from_this<CardReader::impl> {
    explicit impl(std::unique_ptr<detail::ICardReaderImpl> provided) : reader(std::move(provided)) {}

    std::unique_ptr<detail::ICardReaderImpl> reader;
    bool channelOpen = false;
    bool featuresCached = false;
    // Guards the two flags, the feature cache and every call into the reader but getState.
    std::mutex mutex;
    // Notified when the channel slot is freed.
    std::condition_variable condition;
    std::vector<ccid::Feature> features;

    // Waits while a channel is open, until the deadline; false when it is still open then.
    bool waitForChannelDisconnect(Clock::time_point deadline, std::unique_lock<std::mutex>& lock)
    {
        return condition.wait_until(lock, deadline, [this] { return !channelOpen; });
    }

    // A channel when one is made by the deadline; otherwise none and the reason in whyNot.
    std::optional<CardChannel> pollUntil(Clock::time_point deadline, const char*& whyNot);

    void releaseChannel()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            channelOpen = false;
        }
        condition.notify_all();
    }

    // The first answer that names features is kept for the life of the reader object; a failure
    // or an empty list caches nothing, so the next call asks again: a reader channel without a
    // card cannot reach the features that a pseudo-APDU reader's card channel finds.
    template <class ProviderChannel>
    std::vector<ccid::Feature> getCCIDFeatures(ProviderChannel& channel)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!featuresCached) {
            features = channel.getCCIDFeatures();
            featuresCached = !features.empty();
        }
        return features;
    }
};

namespace {

using CardChannelOfReader = detail::CardChannelImpl<readerapi::CardChannelImpl<CardReader::impl>>;
using ReaderChannelOfReader = detail::CardReaderChannelAdapter<BaseChannel<CardReader::impl, CardReaderChannel>>;

}  // namespace

CardReader::CardReader(CardReaderImpl reader) : impl_(std::make_shared<impl>(std::move(reader.reader_))) {}

namespace {

constexpr char channel_still_open[] = "Waiting for disconnect timed out.";
constexpr char no_card_in_time[] = "Polling for card timed out.";

}  // namespace

std::optional<CardChannel> CardReader::impl::pollUntil(Clock::time_point deadline, const char*& whyNot)
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        // The lock is released during the waits below, so another caller may have opened a
        // channel meanwhile: wait for it again before connecting.
        if (!waitForChannelDisconnect(deadline, lock)) {
            whyNot = channel_still_open;
            return std::nullopt;
        }
        if (reader->isCardPresent()) {
            try {
                CardChannel channel(std::make_unique<CardChannelOfReader>(shared_from_this(), reader->createCardChannel()));
                channelOpen = true;
                return channel;
            } catch (const CardNotPresentException&) {
                FRAMEWORK_LOG(framework::logging::channel_readerapi, framework::logging::debug,
                              "Creating a card channel generated a card not present ==> resuming poll");
            }
        }
        // Nothing signals a card's arrival: it is looked for again after a short wait, and a
        // poll whose time is up (poll(0) of an empty reader) ends at once.
        const auto now = Clock::now();
        if (now >= deadline) {
            whyNot = no_card_in_time;
            return std::nullopt;
        }
        condition.wait_until(lock, std::min(now + card_poll_interval, deadline));
    }
}

CardChannel CardReader::poll(milliseconds timeout) const
{
    const char* whyNot = no_card_in_time;
    if (auto channel = impl_->pollUntil(deadlineAfter(timeout), whyNot)) {
        return std::move(*channel);
    }
    FRAMEWORK_THROW(CardReaderTimeoutException(whyNot) << framework::tag<card_reader_name_>(impl_->reader->getName()));
}

std::optional<CardChannel> CardReader::tryPoll(milliseconds timeout) const
{
    const char* whyNot = nullptr;
    return impl_->pollUntil(deadlineAfter(timeout), whyNot);
}

ReaderState CardReader::getState() const
{
    // The provider's reader takes no part in the channel slot's lock for a look at its state.
    return impl_->reader->getState();
}

CardReaderChannel CardReader::openCardReaderChannel() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->channelOpen) {
        FRAMEWORK_THROW(CardReaderException("There already is an open connection for the card reader.")
                        << framework::tag<card_reader_name_>(impl_->reader->getName()));
    }
    CardReaderChannel channel(std::make_unique<ReaderChannelOfReader>(impl_, impl_->reader->createCardReaderChannel()));
    impl_->channelOpen = true;
    return channel;
}

}  // namespace readerapi
