#pragma once

#include "emv/smartcard/EmvSmartCardChannel.hpp"

#include <cstddef>
#include <string>

namespace emv::smartcard {

constexpr std::size_t min_pin_length = 4;
constexpr std::size_t max_pin_length = 12;

// Tags of a PIN of the wrong length: its length and the bound it broke.
struct pin_code_length_ {};
struct pin_code_minimum_length_ {};
struct pin_code_maximum_length_ {};

// VERIFY of a plaintext offline PIN: 00 20 00 80 08 and the PIN block 2n, the digits padded
// with F to twelve, FF. A PIN of the wrong length raises InvalidArgumentException "The length of
// the pin code is invalid."; anything but the digits 0-9 EmvInvalidPinException "The pin code
// string contains invalid characters." (so a mistyped PIN never costs a try).
framework::card::protocol::Apdu<framework::card::protocol::case3> make_verify_pin_apdu(const std::string& pin);

// Sends the VERIFY and judges the answer. The command is wiped when the functor goes.
class VerifyPinFunctor {
public:
    explicit VerifyPinFunctor(const std::string& pin);
    ~VerifyPinFunctor();
    VerifyPinFunctor(const VerifyPinFunctor&) = delete;
    VerifyPinFunctor& operator=(const VerifyPinFunctor&) = delete;

    void operator()(EmvSmartCardChannel& channel) const;

private:
    framework::card::protocol::Apdu<framework::card::protocol::case3> command_;
};

}  // namespace emv::smartcard
