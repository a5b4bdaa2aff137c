#pragma once

#include "openssl-wrapper/SslHandles.hpp"

#include "framework/memory/ByteBuffer.hpp"

#include <functional>

namespace openssl {

// A read-only memory BIO over the buffer's bytes (the buffer must outlive it).
BioPtr read_bio(const framework::memory::ByteBuffer& bytes);

// Runs `write` on a new memory BIO (a result other than 1 raises `saveMessage`), flushes it
// and returns everything written.
framework::memory::ByteBuffer write_to_bio(const std::function<int(BIO*)>& write, const char* saveMessage);

}  // namespace openssl
