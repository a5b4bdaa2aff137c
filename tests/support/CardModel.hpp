#pragma once

#include "framework/memory/ByteBuffer.hpp"

#include <optional>

namespace orv::test {

// What a virtual card is: its ATR, its power events and its answers. Called on the card's
// own thread; models that tests change while the card runs guard their state themselves.
class CardModel {
public:
    virtual ~CardModel() = default;

    virtual framework::memory::ByteBuffer atr() = 0;
    virtual void powerOn() {}
    virtual void powerOff() {}
    virtual void reset() {}
    // The answer to a command APDU (data, then SW1 SW2); no value makes the card leave the
    // reader instead of answering.
    virtual std::optional<framework::memory::ByteBuffer> process(const framework::memory::ByteBuffer& command) = 0;
};

}  // namespace orv::test
