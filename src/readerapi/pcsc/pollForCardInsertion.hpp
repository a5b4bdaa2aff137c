#pragma once

#include "framework/logging/Log.hpp"

#include <winscard.h>

#include <chrono>
#include <string>

namespace readerapi::pcsc {

// Whether a card is in the reader; with a time-out other than 0, waits up to that long for one.
template <class Context>
bool pollForCardInsertion(Context& context, const std::string& readerName, const std::chrono::milliseconds& timeout)
{
    using Clock = std::chrono::steady_clock;
    SCARD_READERSTATE state{};
    state.szReader = readerName.c_str();
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    state = context.waitStatusChange(state, std::chrono::milliseconds(0)).second;

    if (!(state.dwEventState & SCARD_STATE_PRESENT) && timeout.count() != 0) {
        // A change that is not the card's arrival (its power-up, a mute phase) keeps waiting
        // for the rest of the time-out rather than answering "no card" early.
        const auto deadline = Clock::now() + timeout;
        do {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            const auto [changed, next] = context.waitStatusChange(state, std::max(left, std::chrono::milliseconds(0)));
            if (!changed) {
                return false;
            }
            state = next;
        } while (!(state.dwEventState & SCARD_STATE_PRESENT) && Clock::now() < deadline);
    }
    if (state.dwEventState & SCARD_STATE_MUTE) {
        FRAMEWORK_LOG(framework::logging::channel_framework, framework::logging::warning,
                      "A card appears to be present, but it is muted");
    }
    return (state.dwEventState & SCARD_STATE_PRESENT) != 0;
}

}  // namespace readerapi::pcsc
