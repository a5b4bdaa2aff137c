#pragma once

#include <cstddef>
#include <string>

namespace framework::memory {

// Overwrites memory that held a secret (a PIN) with zeros in a way the optimiser keeps.
void secure_wipe(void* data, std::size_t size) noexcept;

// Zeros the whole buffer of the string, up to its capacity, then empties it.
void secure_wipe(std::string& text) noexcept;

}  // namespace framework::memory
