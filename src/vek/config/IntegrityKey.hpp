#pragma once

#include "framework/memory/ByteBuffer.hpp"

namespace orv::vek::config {

// The setting that replaces the built-in integrity key: 64 hexadecimal digits.
inline constexpr char integrity_key_variable[] = "ORV_INTEGRITY_KEY";

// The 32-byte key of the HMAC-SHA-256 checksums of every checksummed JSON file (settings,
// consent, container configuration, file-exchange mapping), the same in the service and in
// every container library: the value of ORV_INTEGRITY_KEY when it is set and holds exactly
// 64 hexadecimal digits, else one fixed built-in default. An invalid setting is logged
// (once) and the default is used. Read at every call, so a changed setting applies at once.
framework::memory::ByteBuffer integrity_key();

}  // namespace orv::vek::config
