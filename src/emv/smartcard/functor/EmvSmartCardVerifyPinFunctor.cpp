/*
 * Builds a VERIFY command from a PIN string at construction, so a malformed PIN throws before a
 * card is involved, and sends it on each call. is_pin_verified handles the outcomes shared with
 * PIN pad entry first; the status words it leaves open are sorted here.
 */
#include "emv/smartcard/functor/EmvSmartCardVerifyPinFunctor.hpp"

#include "emv/EmvException.hpp"
#include "emv/smartcard/functor/CommandTags.hpp"
#include "emv/smartcard/functor/PinStatus.hpp"
#include "framework/memory/SecureWipe.hpp"

#include <algorithm>
#include <array>

namespace emv::smartcard {

using framework::card::protocol::Apdu;
using framework::card::protocol::case3;
using framework::memory::ByteBuffer;

namespace {

// One control byte, six bytes of two digits each, and a last byte that stays FF even for twelve
// digits.
constexpr std::size_t pin_block_size = 8;

}  // namespace

Apdu<case3> make_verify_pin_apdu(const std::string& pin)
{
    if (pin.size() < min_pin_length) {
        FRAMEWORK_THROW(framework::InvalidArgumentException("The length of the pin code is invalid.")
                        << framework::tag<pin_code_length_>(pin.size())
                        << framework::tag<pin_code_minimum_length_>(min_pin_length));
    }
    if (pin.size() > max_pin_length) {
        FRAMEWORK_THROW(framework::InvalidArgumentException("The length of the pin code is invalid.")
                        << framework::tag<pin_code_length_>(pin.size())
                        << framework::tag<pin_code_maximum_length_>(max_pin_length));
    }
    // This must come before the block is built, since the loop subtracts '0' from each character
    // and shifts the result into a nibble.
    if (!std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        FRAMEWORK_THROW(EmvInvalidPinException("The pin code string contains invalid characters."));
    }
    std::array<std::uint8_t, pin_block_size> block;
    block.fill(0xFF);
    // High nibble 2 is the format, the low nibble the digit count: 24 for four digits, 2C for
    // twelve.
    block[0] = static_cast<std::uint8_t>(0x20 | pin.size());
    for (std::size_t i = 0; i < pin.size(); ++i) {
        const auto digit = static_cast<std::uint8_t>(pin[i] - '0');
        std::uint8_t& byte = block[1 + i / 2];
        // A digit at an even index opens a byte with F as filler; the next one replaces that F.
        // PIN 12345 becomes 25 12 34 5F FF FF FF FF.
        byte = i % 2 == 0 ? static_cast<std::uint8_t>((digit << 4) | 0x0F) : static_cast<std::uint8_t>((byte & 0xF0) | digit);
    }
    ByteBuffer data(block.data(), block.size());
    Apdu<case3> command(0x00, 0x20, 0x00, 0x80, data);
    // The command has its own bytes by now, so both working copies go. The returned command still
    // holds the PIN, and wiping it falls to its owner.
    framework::memory::secure_wipe(block.data(), block.size());
    framework::memory::secure_wipe(data.data(), data.size());
    return command;
}

VerifyPinFunctor::VerifyPinFunctor(const std::string& pin) : command_(make_verify_pin_apdu(pin)) {}

VerifyPinFunctor::~VerifyPinFunctor()
{
    // The command's own bytes; the object is never const, only its accessor is.
    framework::memory::secure_wipe(const_cast<std::uint8_t*>(command_.data()), command_.size());
}

void VerifyPinFunctor::operator()(EmvSmartCardChannel& channel) const
{
    const auto response = channel.transmit(command_);
    const std::uint16_t statusWord = response.getStatusWord();
    // A blocked or wrong PIN leaves this call as an exception, so false means a status word still
    // to be sorted.
    if (is_pin_verified(statusWord)) {
        return;
    }
    if (statusWord == 0x6400) {
        FRAMEWORK_THROW(with_answer_tags(EmvTimeoutException("Verifing the pin code of the EMV card timed out."), response));
    }
    if (statusWord == 0x6D00) {
        FRAMEWORK_THROW(with_answer_tags(
            EmvVerifyPinNotSupportedException(
                "Verifing the pin code of the EMV card was not supported (possibly only in contact mode)."),
            response));
    }
    FRAMEWORK_THROW(with_answer_tags(EmvException("Verifying the pin code of the EMV card failed."), response));
}

}  // namespace emv::smartcard
