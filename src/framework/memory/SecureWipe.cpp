/*
 * Clears secrets through explicit_bzero, which stays in place even when the memory is not read
 * again.
 */
#include "framework/memory/SecureWipe.hpp"

#include <string.h>

namespace framework::memory {

void secure_wipe(void* data, std::size_t size) noexcept
{
    if (data != nullptr && size != 0) {
        explicit_bzero(data, size);
    }
}

void secure_wipe(std::string& text) noexcept
{
    // Characters of an earlier, longer value may remain beyond the current size.
    secure_wipe(text.data(), text.capacity());
    text.clear();
}

}  // namespace framework::memory
