#pragma once

#include "windows/crypto/Certificate.hpp"

#include <openssl/types.h>

#include <filesystem>
#include <string>

namespace windows::crypto {

// One RSA key pair of the key storage, and the file it is kept in.
class CryptoKey {
public:
    CryptoKey() noexcept = default;
    // Takes over `key`.
    CryptoKey(EVP_PKEY* key, std::filesystem::path file) noexcept;
    ~CryptoKey();
    CryptoKey(CryptoKey&& other) noexcept;
    CryptoKey& operator=(CryptoKey&& other) noexcept;
    CryptoKey(const CryptoKey&) = delete;
    CryptoKey& operator=(const CryptoKey&) = delete;

    void release() noexcept;
    bool empty() const noexcept { return key_ == nullptr; }

    // A new certificate for this key, signed by it with SHA-512, valid from now for one year,
    // for the loopback host name and address; not stored anywhere.
    Certificate createSelfSignedCertificate(const wchar_t* subject) const;
    // Whether the certificate's public key is this key's.
    bool belongsTo(const Certificate& certificate) const;
    // The private key as PEM PKCS#8, for the TLS set-up of this process; wipe it after use.
    std::string privateKeyPem() const;

    EVP_PKEY* native() const noexcept { return key_; }
    const std::filesystem::path& file() const noexcept { return file_; }

private:
    EVP_PKEY* key_ = nullptr;
    std::filesystem::path file_;
};

}  // namespace windows::crypto
