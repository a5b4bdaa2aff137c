/*
 * Wipes the PIN text of a request's input when the input is moved from or destroyed.
 */
#include "vek/plugin/beid/data/BeidInputs.hpp"

#include "framework/memory/SecureWipe.hpp"

namespace orv::vek::plugin::beid {

PinSource::PinSource(PinSource&& other) noexcept
    : pin(std::move(other.pin)), pinpad(other.pinpad), os_dialog(other.os_dialog)
{
    // A moved-from optional stays engaged, and its string may still hold short text.
    if (other.pin) {
        framework::memory::secure_wipe(*other.pin);
    }
}

PinSource::~PinSource()
{
    if (pin) {
        framework::memory::secure_wipe(*pin);
    }
}

}  // namespace orv::vek::plugin::beid
