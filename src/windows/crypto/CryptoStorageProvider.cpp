/*
 * Keeps RSA keys as PEM files in one folder, which the constructor opens and holds as a
 * descriptor. Names are turned into file names by key_file_name, and reading goes through loadKey,
 * which tells a missing file (empty result) from an unreadable one (exception). Reading, deleting
 * and renaming work relative to the descriptor, while saving, setting aside and listing use the
 * folder's path. Buffers that hold PEM text here are wiped on the way out, also when an exception
 * passes.
 */
#include "windows/crypto/CryptoStorageProvider.hpp"

#include "framework/filesystem/AtomicFile.hpp"
#include "framework/filesystem/StoredFiles.hpp"
#include "framework/logging/Log.hpp"
#include "framework/memory/SecureWipe.hpp"
#include "framework/platform/KnownFolders.hpp"
#include "windows/crypto/CryptoException.hpp"
#include "windows/crypto/OpenSsl.hpp"
#include "windows/crypto/StoreHandle.hpp"
#include "openssl-wrapper/SslHandles.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace windows::crypto {
namespace {

namespace fs = std::filesystem;
using openssl::SslPtr;

constexpr mode_t key_folder_mode = 0700;
constexpr mode_t key_file_mode = 0600;
constexpr int key_bits = 2048;
// key_file_name appends this and findKey filters by it, so a changed suffix hides the keys already
// stored.
const char* const key_suffix = ".pem";

// Wipes a buffer that held key material when it goes out of scope.
struct Wiped {
    std::string text;
    ~Wiped() { framework::memory::secure_wipe(text); }
};

std::string key_file_name(const wchar_t* name)
{
    // Refused before the disk is touched, as an empty name would leave a file called just ".pem".
    if (name == nullptr || *name == L'\0') {
        FRAMEWORK_THROW(CryptoException("Failed to open the RSA key", NTE_INVALID_PARAMETER));
    }
    return detail::safe_file_name(name) + key_suffix;
}

// Reads a whole file below the folder without following a link; errno on failure.
int read_file_at(int folder, const std::string& name, std::string& content)
{
    // Opening relative to the descriptor stays in the folder that was opened, even if its path is
    // renamed meanwhile. A link as the last part fails with ELOOP.
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    // Sized once, so that no copy of the key is left behind in a freed buffer.
    struct stat info {};
    // The size is only a hint for the reservation: the loop below reads to the end of the file
    // whatever it says.
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        content.reserve(static_cast<std::size_t>(info.st_size));
    }
    char buffer[4096];
    int error = 0;
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0) {
            // A read interrupted by a signal (EINTR) goes round again. For other failures errno is
            // saved at once, since the later close could overwrite it.
            content.append(buffer, static_cast<std::size_t>(count));
        } else if (count == 0 || errno != EINTR) {
            error = count == 0 ? 0 : errno;
            break;
        }
    }
    // The stack buffer held pieces of the key too.
    framework::memory::secure_wipe(buffer, sizeof buffer);
    ::close(fd);
    return error;
}

}  // namespace

CryptoStorageProvider::CryptoStorageProvider()
{
    try {
        folder_ = framework::platform::orvanta_data_folder() / "keys";
        fd_ = detail::open_folder(folder_, key_folder_mode);
    } catch (const std::system_error& failure) {
        // The errno value is passed on with the system category, so the text matches it.
        FRAMEWORK_THROW(CryptoException("Failed to open the crypto storage provider", failure.code().value(),
                                        std::system_category()));
    }
}

CryptoStorageProvider::~CryptoStorageProvider()
{
    release();
}

// The source keeps -1, so the descriptor is closed once, by the new owner.
CryptoStorageProvider::CryptoStorageProvider(CryptoStorageProvider&& other) noexcept
    : folder_(std::move(other.folder_)), fd_(std::exchange(other.fd_, -1))
{
}

CryptoStorageProvider& CryptoStorageProvider::operator=(CryptoStorageProvider&& other) noexcept
{
    if (this != &other) {
        release();
        folder_ = std::move(other.folder_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void CryptoStorageProvider::release() noexcept
{
    // Makes a second call, or one on a moved-from provider, do nothing.
    if (fd_ < 0) {
        return;
    }
    // The member is set to -1 before the close, so a failed close is not tried again. The function
    // is noexcept and runs in the destructor, so the failure is thrown and caught on the spot,
    // only to be logged.
    if (::close(std::exchange(fd_, -1)) != 0) {
        try {
            FRAMEWORK_THROW(CryptoException("Failed to close the crypto storage provider", errno,
                                            std::system_category()));
        } catch (const CryptoException& failure) {
            FRAMEWORK_LOG_EXCEPTION(framework::logging::channel_framework, framework::logging::warning, failure);
        }
    }
}

// Stops a released or moved-from provider here, before -1 can reach a system call as a folder.
int CryptoStorageProvider::handle() const
{
    if (fd_ < 0) {
        FRAMEWORK_THROW(CryptoException("The crypto storage provider handle is empty.", ERROR_INVALID_HANDLE));
    }
    return fd_;
}

std::optional<CryptoKey> CryptoStorageProvider::loadKey(const std::string& fileName) const
{
    Wiped pem;
    if (const int error = read_file_at(handle(), fileName, pem.text); error != 0) {
        // Only a missing file counts as "no such key"; a denied access or a link raises.
        if (error == ENOENT) {
            return std::nullopt;
        }
        FRAMEWORK_THROW(CryptoException("Failed to open the RSA key", error, std::system_category()));
    }
    // The BIO reads straight from pem.text without copying it, so the text must outlive it; being
    // declared first, it is destroyed last.
    const openssl::BioPtr bio(BIO_new_mem_buf(pem.text.data(), static_cast<int>(pem.text.size())));
    openssl::EvpPkeyPtr key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key) {
        FRAMEWORK_THROW(detail::openssl_error("Failed to open the RSA key", NTE_BAD_DATA));
    }
    // PEM can hold other key types, such as EC, which parse well but are of no use here.
    if (EVP_PKEY_is_a(key.get(), "RSA") != 1) {
        FRAMEWORK_THROW(CryptoException("Failed to open the RSA key", NTE_BAD_DATA));
    }
    return CryptoKey(key.release(), folder_ / fileName);
}

bool CryptoStorageProvider::hasKey(const wchar_t* name) const
{
    // The key is loaded in full, so a damaged file raises instead of giving false.
    return loadKey(key_file_name(name)).has_value();
}

CryptoKey CryptoStorageProvider::openKey(const wchar_t* name) const
{
    std::optional<CryptoKey> key = loadKey(key_file_name(name));
    if (!key) {
        FRAMEWORK_THROW(CryptoException("Failed open the RSA key", NTE_BAD_KEYSET));
    }
    return std::move(*key);
}

CryptoKey CryptoStorageProvider::createKey(const wchar_t* name) const
{
    const std::string fileName = key_file_name(name);
    struct stat info {};
    // An early check that saves generating a key for a taken name; a link counts as taken even if
    // it points nowhere. A file that appears after this check is caught when saving, with the same
    // status.
    if (::fstatat(handle(), fileName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        FRAMEWORK_THROW(CryptoException("Failed to create the RSA key", NTE_EXISTS));
    }

    const SslPtr<EVP_PKEY_CTX> context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1) {
        FRAMEWORK_THROW(detail::openssl_error("Failed to create the RSA key", NTE_BAD_DATA));
    }
    if (EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), key_bits) != 1) {
        FRAMEWORK_THROW(detail::openssl_error("Failed to set the key length of the RSA key", NTE_INVALID_PARAMETER));
    }
    EVP_PKEY* generated = nullptr;
    if (EVP_PKEY_generate(context.get(), &generated) != 1) {
        FRAMEWORK_THROW(detail::openssl_error("Failed to create the RSA key", NTE_BAD_DATA));
    }
    CryptoKey key(generated, folder_ / fileName);

    try {
        // The key is saved before it is returned, so a caller does not get one that the storage
        // lacks.
        const Wiped pem{key.privateKeyPem()};
        framework::filesystem::createFileAtomically(key.file(), pem.text, key_file_mode);
    } catch (const framework::filesystem::FileExistsException&) {
        FRAMEWORK_THROW(CryptoException("Failed to create the RSA key", NTE_EXISTS));
    } catch (const std::exception&) {
        // Other failures are reported as EIO, with the actual cause nested.
        FRAMEWORK_THROW(CryptoException("Failed to save the RSA key in the storage provider", EIO,
                                        std::system_category()));
    }
    return key;
}

void CryptoStorageProvider::deleteKey(const wchar_t* name) const
{
    // Opening first makes a missing key raise NTE_BAD_KEYSET. A damaged file raises as well and
    // stays where it is.
    CryptoKey key = openKey(name);
    const std::string fileName = key.file().filename().string();
    if (::unlinkat(handle(), fileName.c_str(), 0) != 0) {
        FRAMEWORK_THROW(CryptoException("Failed to remove the key from the storage provider.", errno,
                                        std::system_category()));
    }
}

void CryptoStorageProvider::setKeyAside(const wchar_t* name, const std::string& why) const
{
    // The key is not loaded, so a file that openKey rejects can still be moved.
    framework::filesystem::set_aside(folder_ / key_file_name(name), why);
}

void CryptoStorageProvider::replaceKey(const wchar_t* from, const wchar_t* to) const
{
    // Both names are checked and the source key is loaded before the rename, so a missing or
    // damaged source cannot take the place of a good target.
    const std::string target = key_file_name(to);
    CryptoKey key = openKey(from);
    const std::string source = key.file().filename().string();
    if (::renameat(handle(), source.c_str(), handle(), target.c_str()) != 0) {
        FRAMEWORK_THROW(CryptoException("Failed to replace the key in the storage provider.", errno,
                                        std::system_category()));
    }
}

std::optional<CryptoKey> CryptoStorageProvider::findKey(const Certificate& certificate) const
{
    // Called only for its check: the listing below goes by path and would run even on a released
    // provider.
    handle();
    std::error_code error;
    // If the folder cannot be opened, the loop has no rounds and the error is raised after it.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_, error)) {
        const std::string fileName = entry.path().filename().string();
        if (entry.path().extension() != key_suffix) {
            continue;
        }
        try {
            std::optional<CryptoKey> key = loadKey(fileName);
            // The result is empty when the file vanished between listing and opening; the search
            // then goes on.
            if (key && key->belongsTo(certificate)) {
                return key;
            }
        } catch (const CryptoException& failure) {
            // One damaged key file must not hide the others.
            FRAMEWORK_LOG_EXCEPTION(framework::logging::channel_framework, framework::logging::warning, failure);
        }
    }
    if (error) {
        FRAMEWORK_THROW(CryptoException("Failed to enumerate the keys.", error.value(), std::system_category()));
    }
    return std::nullopt;
}

}  // namespace windows::crypto
