#pragma once

#include "framework/memory/ByteBuffer.hpp"

#include <cstdint>

namespace readerapi {

// What a reader shows without a connection to it.
struct ReaderState {
    // A card is in and answered its power-up (a mute card does not count).
    bool cardPresent = false;
    // Some connection, of this process or another, holds the reader (shared: a reader used
    // exclusively elsewhere is not available at all).
    bool inUse = false;
    // The present card's ATR.
    framework::memory::ByteBuffer atr;
    // The provider's word for all of the above: the same word (and ATR) again means nothing
    // changed in between. PC/SC: the event flags with pcscd's card insertion and removal count.
    std::uint32_t stateWord = 0;
};

}  // namespace readerapi
