#pragma once

#include "framework/memory/ByteBuffer.hpp"

#include <openssl/types.h>

#include <functional>
#include <memory>

namespace openssl::detail {

// Frees the BIO; a failure to free is logged and otherwise ignored.
struct BioDeleter {
    void operator()(BIO* bio) const noexcept;
};
using BioPtr = std::unique_ptr<BIO, BioDeleter>;

// A read-only memory BIO over the buffer's bytes (the buffer must outlive it).
BioPtr read_bio(const framework::memory::ByteBuffer& bytes);

// Runs `write` on a new memory BIO (a result other than 1 raises `saveMessage`), flushes it
// and returns everything written.
framework::memory::ByteBuffer write_to_bio(const std::function<int(BIO*)>& write, const char* saveMessage);

}  // namespace openssl::detail
