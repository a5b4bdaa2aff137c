/*
 * Splits a stored card answer into its closing status word and the data before it, working both
 * out afresh from the bytes on every call.
 */
#include "framework/card/protocol/ApduResponse.hpp"

namespace framework::card::protocol {

std::uint16_t ApduResponse::getStatusWord() const
{
    const std::size_t n = response_.size();
    const std::uint16_t sw2 = n >= 1 ? response_[n - 1] : 0;
    const std::uint16_t sw1 = n >= 2 ? response_[n - 2] : 0;
    // The answer 90 00 gives 0x90 * 256 + 0x00 = 0x9000; a lone byte 61 gives 0x0061.
    return static_cast<std::uint16_t>(sw1 * 256 + sw2);
}

ApduResponse::View ApduResponse::getData() const
{
    return View(response_.data(), response_.size() >= 2 ? response_.size() - 2 : 0);
}

}  // namespace framework::card::protocol
