#pragma once

#include "framework/memory/ByteBuffer.hpp"

#include <cstddef>
#include <cstdint>

namespace orv::test {

// A card's answer served in pieces: 61xx to the command, then pieces of at most Le bytes to
// GET RESPONSE (00 C0 00 00 Le), each followed by 61xx while more is left, the last by the
// final status word. Not thread-safe: the card model that holds it guards it.
class ResponseChain {
public:
    // The first answer (61xx) to the command whose answer is `data` then `finalStatus`.
    framework::memory::ByteBuffer start(framework::memory::ByteBuffer data, std::uint16_t finalStatus = 0x9000);
    // Whether the command continues a started chain.
    bool continues(const framework::memory::ByteBuffer& command) const;
    // The next piece, for a command that continues the chain.
    framework::memory::ByteBuffer next(const framework::memory::ByteBuffer& command);
    void stop() { active_ = false; }

private:
    framework::memory::ByteBuffer pending_;
    std::uint16_t finalStatus_ = 0x9000;
    bool active_ = false;
};

// The status bytes 61xx that announce `left` more bytes (00 for 256 or more).
framework::memory::ByteBuffer more_data_status(std::size_t left);

}  // namespace orv::test
