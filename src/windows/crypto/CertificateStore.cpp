/*
 * Keeps certificates in a folder, one PEM file each, named by the hex SHA-1 hash, with an index
 * file that decides which of them belong to the store and in what order. Adding and deleting hold
 * a lock on the folder while they change file and index; enumeration holds one while it reads.
 * Both searches filter the result of a full enumeration, so each call reads the files again.
 * Certificates handed out share the store's handle, and deletion requires that same handle.
 */
#include "windows/crypto/CertificateStore.hpp"

#include "framework/filesystem/AtomicFile.hpp"
#include "framework/logging/Log.hpp"
#include "framework/platform/KnownFolders.hpp"
#include "openssl-wrapper/SslHandles.hpp"
#include "windows/crypto/CertificateUtils.hpp"
#include "windows/crypto/CryptoException.hpp"
#include "windows/crypto/StoreHandle.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

namespace windows::crypto {
namespace {

namespace fs = std::filesystem;

// Certificates are public: the store is readable by every user, as the platform's is.
constexpr mode_t store_folder_mode = 0755;
constexpr mode_t certificate_file_mode = 0644;
const char* const index_file_name = "index";

// Accepts only lines of 40 lower-case hex digits, which is 20 hash bytes as to_hex_string writes
// them. The lines become file names, so this also keeps separators and ".." out of the paths. A
// missing index counts as an empty store, and a rejected line disappears at the next write_index.
std::vector<std::string> read_index(const fs::path& folder)
{
    std::vector<std::string> entries;
    std::ifstream in(folder / index_file_name);
    for (std::string line; std::getline(in, line);) {
        if (line.size() == 40 && line.find_first_not_of("0123456789abcdef") == std::string::npos) {
            entries.push_back(line);
        }
    }
    return entries;
}

// Replaces the whole index, so the caller must hold the lock from read_index up to here, or an
// entry added in between would be lost.
void write_index(const fs::path& folder, const std::vector<std::string>& entries)
{
    std::string text;
    for (const std::string& entry : entries) {
        text += entry + "\n";
    }
    framework::filesystem::writeFileAtomically(folder / index_file_name, text, certificate_file_mode);
}

fs::path certificate_path(const fs::path& folder, const std::string& hash)
{
    return folder / (hash + ".pem");
}

// Null when the file is gone (deleted by another process meanwhile) or unreadable.
X509* read_certificate(const fs::path& path)
{
    const openssl::BioPtr bio(BIO_new_file(path.c_str(), "r"));
    X509* certificate = bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    if (certificate == nullptr) {
        // OpenSSL keeps its errors in a queue per thread; one left there could be taken for the
        // failure of a later call.
        ERR_clear_error();
        FRAMEWORK_LOG(framework::logging::channel_framework, framework::logging::warning,
                      "Skipping the unreadable certificate file " << path.string());
    }
    return certificate;
}

}  // namespace

CertificateStore::CertificateStore(const wchar_t* storeName)
{
    try {
        // A std::wstring must not be built from null, so null becomes the empty name and is
        // rejected with it.
        const std::wstring name = storeName ? storeName : L"";
        if (name.empty()) {
            throw std::system_error(EINVAL, std::system_category(), "empty store name");
        }
        const fs::path folder = framework::platform::orvanta_data_folder() / "stores" / detail::safe_file_name(name);
        // The handle is made only once the folder is open, so a failure leaves no half-built
        // store.
        handle_ = std::make_shared<detail::StoreHandle>(folder, detail::open_folder(folder, store_folder_mode));
    } catch (const std::system_error& failure) {
        FRAMEWORK_THROW(CryptoException("Failed to open the certificate store.", failure.code().value(),
                                        std::system_category()));
    }
}

CertificateStore::~CertificateStore()
{
    release();
}

CertificateStore& CertificateStore::operator=(CertificateStore&& other) noexcept
{
    if (this != &other) {
        release();
        handle_ = std::move(other.handle_);
    }
    return *this;
}

// Drops only this object's share: certificates taken from the store keep the folder handle alive
// until the last of them is gone.
void CertificateStore::release() noexcept
{
    handle_.reset();
}

// The methods reach the folder through here, so a released or moved-from store raises an error
// instead of dereferencing null.
const std::shared_ptr<const detail::StoreHandle>& CertificateStore::handle() const
{
    if (!handle_) {
        FRAMEWORK_THROW(CryptoException("The certificate store handle is empty.", ERROR_INVALID_HANDLE));
    }
    return handle_;
}

void CertificateStore::addCertificate(const Certificate& certificate) const
{
    // Called outside the try block, so an empty store keeps its own error code and is not reported
    // as EIO.
    const detail::StoreHandle& store = *handle();
    try {
        // Computed before the lock is taken, so an empty certificate fails before anything in the
        // folder is touched.
        const std::string hash = to_hex_string(certificate.getHash());
        const detail::FileLock lock(store.fd(), true);
        // The file first, then the index: a crash between the two leaves only an unlisted file.
        framework::filesystem::writeFileAtomically(certificate_path(store.folder(), hash), certificate.toPem(),
                                                   certificate_file_mode);
        std::vector<std::string> entries = read_index(store.folder());
        // A hash that is already listed keeps its place: with A, B in the index, adding A leaves
        // A, B, and adding C gives A, B, C.
        if (std::find(entries.begin(), entries.end(), hash) == entries.end()) {
            entries.push_back(hash);
            write_index(store.folder(), entries);
        }
    } catch (const std::exception&) {
        FRAMEWORK_THROW(CryptoException("Failed to add the certificate to the store.", EIO, std::system_category()));
    }
}

void CertificateStore::deleteCertificate(const Certificate& certificate) const
{
    const std::shared_ptr<const detail::StoreHandle>& store = handle();
    // Compares the handle object, not the folder. A certificate from a second CertificateStore of
    // the same name is refused, as is a new one without a store.
    if (certificate.store() != store) {
        FRAMEWORK_THROW(CryptoException("The certificate does not belong to this store.", ERROR_INVALID_HANDLE));
    }
    try {
        const std::string hash = to_hex_string(certificate.getHash());
        const detail::FileLock lock(store->fd(), true);
        // The index goes first here, the reverse of adding, with the same aim: a stop halfway
        // leaves an unlisted file, not an entry without its file.
        std::vector<std::string> entries = read_index(store->folder());
        const auto entry = std::find(entries.begin(), entries.end(), hash);
        if (entry != entries.end()) {
            entries.erase(entry);
            write_index(store->folder(), entries);
        }
        const fs::path file = certificate_path(store->folder(), hash);
        // A file that is already gone is the wanted result, so deleting the same certificate twice
        // succeeds.
        if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
            throw std::system_error(errno, std::system_category(), "unlink " + file.string());
        }
    } catch (const std::exception&) {
        FRAMEWORK_THROW(
            CryptoException("Failed to delete the certificate from the store.", EIO, std::system_category()));
    }
}

std::vector<Certificate> CertificateStore::certificates() const
{
    const std::shared_ptr<const detail::StoreHandle>& store = handle();
    std::vector<Certificate> result;
    try {
        const detail::FileLock lock(store->fd(), false);
        for (const std::string& hash : read_index(store->folder())) {
            // An entry whose file cannot be read is left out, so the result can be shorter than
            // the index.
            if (X509* certificate = read_certificate(certificate_path(store->folder(), hash))) {
                // The new object takes over the reference from read_certificate, and carries the
                // handle that deleteCertificate compares.
                result.emplace_back(certificate, store);
            }
        }
    } catch (const std::system_error& failure) {
        FRAMEWORK_THROW(CryptoException("Failed to enumerate the certificate store.", failure.code().value(),
                                        std::system_category()));
    }
    return result;
}

// A plain, case-sensitive text search: "CN=a" also finds "CN=ab", and an empty subject finds every
// certificate. Callers that need an exact match must check further, as
// CertificateUtils::removeCertificates does.
std::vector<Certificate> CertificateStore::findCertificates(const std::wstring& subject) const
{
    std::vector<Certificate> found;
    for (Certificate& certificate : certificates()) {
        if (certificate.getSubjectName().find(subject) != std::wstring::npos) {
            found.push_back(std::move(certificate));
        }
    }
    return found;
}

std::optional<Certificate> CertificateStore::findCertificateByHash(const std::vector<std::uint8_t>& hash) const
{
    for (Certificate& certificate : certificates()) {
        // Hashes the certificate as loaded and does not rely on the name of its file.
        if (certificate.getHash() == hash) {
            // The move is required, since the loop variable is a reference and Certificate cannot
            // be copied.
            return std::move(certificate);
        }
    }
    return std::nullopt;
}

}  // namespace windows::crypto
