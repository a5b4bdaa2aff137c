#pragma once

#include "framework/logging/Log.hpp"
#include "readerapi/core/ReaderState.hpp"

#include <winscard.h>

#include <algorithm>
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

// The reader's state as pcscd reports it at once; a reader used exclusively elsewhere raises as
// for pollForCardInsertion.
template <class Context>
ReaderState readerStateOf(Context& context, const std::string& readerName)
{
    SCARD_READERSTATE asked{};
    asked.szReader = readerName.c_str();
    asked.dwCurrentState = SCARD_STATE_UNAWARE;
    const SCARD_READERSTATE state = context.waitStatusChange(asked, std::chrono::milliseconds(0)).second;
    ReaderState result;
    result.cardPresent = (state.dwEventState & SCARD_STATE_PRESENT) && !(state.dwEventState & SCARD_STATE_MUTE);
    result.inUse = (state.dwEventState & SCARD_STATE_INUSE) != 0;
    result.stateWord = static_cast<std::uint32_t>(state.dwEventState & ~static_cast<DWORD>(SCARD_STATE_CHANGED));
    if (result.cardPresent) {
        result.atr = framework::memory::ByteBuffer(state.rgbAtr, std::min<DWORD>(state.cbAtr, sizeof state.rgbAtr));
    }
    return result;
}

}  // namespace readerapi::pcsc
