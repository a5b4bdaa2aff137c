#pragma once

#include "windows/crypto/Certificate.hpp"
#include "windows/crypto/CryptoKey.hpp"

#include <filesystem>
#include <optional>

namespace windows::crypto {

// The machine's key storage: the folder "keys" of the data folder (mode 0700), one PEM file
// (PKCS#8, RSA, mode 0600) per key, named after the key.
class CryptoStorageProvider {
public:
    CryptoStorageProvider();
    ~CryptoStorageProvider();
    CryptoStorageProvider(CryptoStorageProvider&& other) noexcept;
    CryptoStorageProvider& operator=(CryptoStorageProvider&& other) noexcept;
    CryptoStorageProvider(const CryptoStorageProvider&) = delete;
    CryptoStorageProvider& operator=(const CryptoStorageProvider&) = delete;

    void release() noexcept;

    bool hasKey(const wchar_t* name) const;
    CryptoKey openKey(const wchar_t* name) const;
    // A new 2048-bit RSA key; a name that is taken raises NTE_EXISTS and keeps the old key.
    CryptoKey createKey(const wchar_t* name) const;
    void deleteKey(const wchar_t* name) const;
    // Moves the key's file aside (framework::filesystem::set_aside) when it cannot be read, so
    // that a new key can take the name.
    void setKeyAside(const wchar_t* name, const std::string& why) const;
    // Gives the key `from` the name `to` in one step, replacing a key of that name: there is
    // always one key named `to`, the old one or the new.
    void replaceKey(const wchar_t* from, const wchar_t* to) const;
    // The stored key whose public key is the certificate's, if there is one.
    std::optional<CryptoKey> findKey(const Certificate& certificate) const;

    const std::filesystem::path& folder() const noexcept { return folder_; }

private:
    int handle() const;
    // Empty when no key has the name.
    std::optional<CryptoKey> loadKey(const std::string& fileName) const;

    std::filesystem::path folder_;
    int fd_ = -1;
};

}  // namespace windows::crypto
