#pragma once

#include "framework/memory/ByteBuffer.hpp"
#include "readerapi/core/CardChannel.hpp"

namespace beid::smartcard {

// Whether the ATR is exactly one of the eID card's three.
bool isBelgiumEidAtr(const framework::memory::ByteBuffer& atr);
// Whether the card in the channel is a Belgian eID card, by its ATR.
bool isBelgiumEidCard(readerapi::CardChannel& channel);

}  // namespace beid::smartcard
