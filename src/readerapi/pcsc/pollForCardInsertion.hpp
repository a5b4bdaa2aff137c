#pragma once

#include "framework/logging/Log.hpp"

#include <winscard.h>

#include <chrono>
#include <string>

namespace readerapi::pcsc {

// Whether a card is in the reader; with a time-out other than 0 and no card, waits up to that
// long for the reader's next change.
template <class Context>
bool pollForCardInsertion(Context& context, const std::string& readerName, const std::chrono::milliseconds& timeout)
{
    SCARD_READERSTATE state{};
    state.szReader = readerName.c_str();
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    state = context.waitStatusChange(state, std::chrono::milliseconds(0)).second;

    if (!(state.dwEventState & SCARD_STATE_PRESENT) && timeout.count() != 0) {
        const auto [changed, next] = context.waitStatusChange(state, timeout);
        if (!changed) {
            return false;
        }
        state = next;
    }
    if (state.dwEventState & SCARD_STATE_MUTE) {
        FRAMEWORK_LOG(framework::logging::channel_framework, framework::logging::warning,
                      "A card appears to be present, but it is muted");
    }
    return (state.dwEventState & SCARD_STATE_PRESENT) != 0;
}

}  // namespace readerapi::pcsc
