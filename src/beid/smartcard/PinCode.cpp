/*
 * Turns a PIN into a VERIFY command, and the card's status word into a result or an exception.
 * make_apdu pads the text through make_pin_code, checks its characters and packs it into an
 * eight-byte block, with guards that wipe its local buffers on every exit. After the exchange
 * pin_verification_of reads the status word, and validateRemainingPinRetries raises the error that
 * fits the tries left.
 */
#include "beid/smartcard/PinCode.hpp"

#include "beid/BeidPinException.hpp"
#include "framework/memory/ByteBuffer.hpp"
#include "framework/memory/SecureWipe.hpp"

#include <algorithm>
#include <cctype>
#include <exception>

namespace beid::smartcard {

using framework::memory::ByteBuffer;
using framework::memory::secure_wipe;

namespace {

constexpr char invalid_length[] = "The length of the pin code is invalid.";

// Wipes a secret text when it goes out of scope, on every path.
struct WipedText {
    // Declare the guard after the text it refers to: it is then destroyed first, while the text
    // still exists.
    std::string& text;
    ~WipedText() { secure_wipe(text); }
};

struct WipedBytes {
    ByteBuffer& bytes;
    ~WipedBytes() { secure_wipe(bytes.data(), bytes.size()); }
};

}  // namespace

std::string make_pin_code(std::string pin)
{
    if (pin.size() < pin_code_minimum_length) {
        // Taken before the wipe, so the tag does not depend on what the wipe leaves in the string.
        const std::size_t length = pin.size();
        secure_wipe(pin);
        FRAMEWORK_THROW(BeidInvalidPinException(invalid_length)
                        << framework::tag<pin_code_length_>(length)
                        << framework::tag<pin_code_minimum_length_>(pin_code_minimum_length));
    }
    if (pin.size() > pin_code_maximum_length) {
        const std::size_t length = pin.size();
        secure_wipe(pin);
        FRAMEWORK_THROW(BeidInvalidPinException(invalid_length)
                        << framework::tag<pin_code_length_>(length)
                        << framework::tag<pin_code_maximum_length_>(pin_code_maximum_length));
    }
    // Padded in place, so no shorter copy is left in freed memory.
    pin.reserve(pin_code_maximum_length);
    // The PIN 1234 gets ten F's and becomes 1234FFFFFFFFFF; one of 14 characters gets none.
    pin.append(pin_code_maximum_length - pin.size(), 'F');
    return pin;
}

framework::card::protocol::Apdu<framework::card::protocol::case3> make_apdu(const std::string& pin)
{
    std::string padded = make_pin_code(pin);
    const WipedText wipePadded{padded};
    // Checked before decoding, so the decoder's error (which names the character) never sees
    // the PIN: the nested error says what failed without it.
    if (!std::all_of(padded.begin(), padded.end(), [](unsigned char c) { return std::isxdigit(c) != 0; })) {
        const auto decoding = std::make_exception_ptr(
            framework::memory::InvalidHexStringException("The hex string contains invalid encoded characters"));
        FRAMEWORK_THROW(BeidInvalidPinException("The pin code string contains invalid characters.", decoding));
    }
    ByteBuffer block;
    const WipedBytes wipeBlock{block};
    // Room for the whole block at once, so that growing it does not move it and leave unwiped
    // bytes behind.
    block.reserve(8);
    // The low four bits hold the length before padding, at most 14 after the check in
    // make_pin_code. For 1234 the block is 24 12 34 FF FF FF FF FF.
    block.push_back(static_cast<std::uint8_t>(0x20 | pin.size()));
    ByteBuffer digits = ByteBuffer::fromHexString(padded);
    const WipedBytes wipeDigits{digits};
    block.append(digits);
    return framework::card::protocol::Apdu<framework::card::protocol::case3>(0x00, 0x20, 0x00, 0x01, block);
}

PinVerification pin_verification_of(std::uint16_t statusWord)
{
    if (statusWord == 0x6983) {
        return {false, 0};
    }
    if ((statusWord & 0xFFF0) == 0x63C0) {
        return {false, static_cast<unsigned>(statusWord & 0x0F)};
    }
    // Every status word not matched above counts as verified, so the reply must pass its validator
    // first, as both VERIFY functors ensure.
    return {true, 0};
}

void validateRemainingPinRetries(const PinVerification& verification)
{
    if (verification.verified) {
        return;
    }
    switch (verification.triesLeft) {
    // Both 6983 and 63C0 arrive here as 0 tries.
    case 0:
        FRAMEWORK_THROW(BeidPinBlockedException());
    case 1:
        FRAMEWORK_THROW(BeidWrongPinOneTryRemainingException());
    case 2:
        FRAMEWORK_THROW(BeidWrongPinTwoTriesRemainingException());
    default:
        FRAMEWORK_THROW(BeidInvalidPinException("The pin code is incorrect."));
    }
}

}  // namespace beid::smartcard
