#pragma once

#include "framework/memory/ByteBuffer.hpp"

#include <openssl/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace windows::crypto {

namespace detail {
class StoreHandle;
}

// One reference to a certificate, and the store it was taken from (none for a new one).
class Certificate {
public:
    Certificate() noexcept = default;
    // Takes over one reference to `certificate`.
    Certificate(X509* certificate, std::shared_ptr<const detail::StoreHandle> store) noexcept;
    ~Certificate();
    Certificate(Certificate&& other) noexcept;
    Certificate& operator=(Certificate&& other) noexcept;
    Certificate(const Certificate&) = delete;
    Certificate& operator=(const Certificate&) = delete;

    // A second reference to the same certificate, in the same store.
    Certificate duplicate() const;
    void release() noexcept;
    bool empty() const noexcept { return certificate_ == nullptr; }

    // The SHA-1 hash of the DER encoding (20 bytes).
    std::vector<std::uint8_t> getHash() const;
    // The bytes after "L=" of the issuer read as hex pairs, else the serial number.
    std::vector<std::uint8_t> getIdentifier() const;
    framework::memory::ByteBuffer getEncoded() const;
    std::wstring getIssuerName() const;
    std::wstring getSubjectName() const;
    std::time_t getNotBefore() const;
    std::time_t getNotAfter() const;
    std::string toPem() const;

    X509* native() const noexcept { return certificate_; }
    const std::shared_ptr<const detail::StoreHandle>& store() const noexcept { return store_; }

private:
    X509* certificate_ = nullptr;
    std::shared_ptr<const detail::StoreHandle> store_;
};

}  // namespace windows::crypto
