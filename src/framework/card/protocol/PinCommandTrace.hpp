#pragma once

#include "framework/memory/ByteBuffer.hpp"

#include <cstdint>
#include <string>

namespace framework::card::protocol {

// VERIFY (20, 21), CHANGE REFERENCE DATA (24) and RESET RETRY COUNTER (2C) carry PINs.
bool carries_pin(std::uint8_t ins);

// A command as a log may show it, in upper-case hex: a PIN-carrying command with data shows
// its header and Lc, then "***".
std::string loggable_command(const memory::ByteBuffer& command);

// The same rule for a command written as hex text by a page; text that is not hex is judged by
// its first characters, so nothing after a PIN-carrying header is shown.
std::string loggable_command_text(const std::string& hexText);

}  // namespace framework::card::protocol
