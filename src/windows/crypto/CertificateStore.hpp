#pragma once

#include "windows/crypto/Certificate.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace windows::crypto {

// A certificate store of the machine: the folder "stores/<name>" of the data folder, holding
// one PEM file per certificate and an index that keeps the order in which they were added.
class CertificateStore {
public:
    explicit CertificateStore(const wchar_t* storeName);
    ~CertificateStore();
    CertificateStore(CertificateStore&& other) noexcept = default;
    CertificateStore& operator=(CertificateStore&& other) noexcept;
    CertificateStore(const CertificateStore&) = delete;
    CertificateStore& operator=(const CertificateStore&) = delete;

    void release() noexcept;

    // Adds the certificate, replacing the same certificate (same hash) in its place.
    void addCertificate(const Certificate& certificate) const;
    // Removes a certificate taken from this store object; the caller's reference stays valid.
    void deleteCertificate(const Certificate& certificate) const;
    // Every certificate whose subject text contains `subject`, in enumeration order.
    std::vector<Certificate> findCertificates(const std::wstring& subject) const;
    // The certificate with this SHA-1 hash, if the store holds it.
    std::optional<Certificate> findCertificateByHash(const std::vector<std::uint8_t>& hash) const;
    // Every certificate, in enumeration order.
    std::vector<Certificate> certificates() const;

private:
    const std::shared_ptr<const detail::StoreHandle>& handle() const;

    std::shared_ptr<const detail::StoreHandle> handle_;
};

}  // namespace windows::crypto
