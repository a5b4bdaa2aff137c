/*
 * Keeps the unsent rest of one answer and cuts a piece from its front per GET RESPONSE. Starting a
 * chain replaces the previous one; next relies on continues having accepted the command.
 */
#include "support/ResponseChain.hpp"

#include <algorithm>
#include <utility>

namespace orv::test {

using framework::memory::ByteBuffer;

ByteBuffer more_data_status(std::size_t left)
{
    return ByteBuffer{0x61, static_cast<std::uint8_t>(left >= 256 ? 0 : left)};
}

ByteBuffer ResponseChain::start(ByteBuffer data, std::uint16_t finalStatus)
{
    pending_ = std::move(data);
    finalStatus_ = finalStatus;
    active_ = true;
    return more_data_status(pending_.size());
}

bool ResponseChain::continues(const ByteBuffer& command) const
{
    return active_ && command.size() == 5 && command[0] == 0x00 && command[1] == 0xC0 && command[2] == 0x00 &&
           command[3] == 0x00;
}

ByteBuffer ResponseChain::next(const ByteBuffer& command)
{
    // Le 00 asks for 256 bytes: of 300, the first piece carries 256 and 61 2C, the second 44 and
    // the final status.
    const std::size_t le = command[4] == 0 ? 256 : command[4];
    const std::size_t count = std::min(le, pending_.size());
    ByteBuffer piece = pending_.substr(0, count);
    pending_ = pending_.substr(count);
    if (!pending_.empty()) {
        return piece.append(more_data_status(pending_.size()));
    }
    active_ = false;
    return piece.append(static_cast<std::uint8_t>(finalStatus_ >> 8))
        .append(static_cast<std::uint8_t>(finalStatus_ & 0xFF));
}

}  // namespace orv::test
