#pragma once

#include "framework/memory/ByteBuffer.hpp"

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
};

}  // namespace readerapi
