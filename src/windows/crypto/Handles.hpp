#pragma once

#include "windows/crypto/CertificateStore.hpp"
#include "windows/crypto/CryptoStorageProvider.hpp"

namespace windows::crypto {

// The key storage provider of the machine.
inline CryptoStorageProvider make_handle()
{
    return CryptoStorageProvider();
}

// The machine's system certificate store of that name ("Root").
inline CertificateStore make_handle(const wchar_t* storeName)
{
    return CertificateStore(storeName);
}

}  // namespace windows::crypto
