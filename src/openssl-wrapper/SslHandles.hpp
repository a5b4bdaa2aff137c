#pragma once

#include <openssl/types.h>

#include <memory>

namespace openssl {

struct EvpPkeyDeleter {
    void operator()(EVP_PKEY* key) const noexcept;
};

// An owned OpenSSL key object.
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, EvpPkeyDeleter>;

}  // namespace openssl
