#include "vek/config/IntegrityKey.hpp"

#include "framework/logging/Log.hpp"

#include <atomic>
#include <cstdlib>
#include <string>

namespace orv::vek::config {
namespace {

constexpr std::size_t key_length = 32;

// The built-in default. Files written under it verify on every installation that does not
// set ORV_INTEGRITY_KEY, so it must never change.
constexpr char default_key_hex[] = "0B8BCD048B688200E56D53FEDA2C7452078FADDB6E46DCAC0C00F28619DE6DED";

bool is_key_hex(const std::string& text)
{
    if (text.size() != 2 * key_length) {
        return false;
    }
    for (const char c : text) {
        const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit) {
            return false;
        }
    }
    return true;
}

}  // namespace

framework::memory::ByteBuffer integrity_key()
{
    const char* setting = std::getenv(integrity_key_variable);
    if (setting != nullptr && *setting != '\0') {
        if (is_key_hex(setting)) {
            return framework::memory::ByteBuffer::fromHexString(setting);
        }
        static std::atomic<bool> warned{false};
        if (!warned.exchange(true)) {
            // The value itself is a secret and stays out of the log.
            FRAMEWORK_LOG(framework::logging::channel_core, framework::logging::warning,
                          integrity_key_variable << " is not 64 hexadecimal digits; the built-in integrity key is used");
        }
    }
    return framework::memory::ByteBuffer::fromHexString(default_key_hex);
}

}  // namespace orv::vek::config
