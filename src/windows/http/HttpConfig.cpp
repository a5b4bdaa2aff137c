/*
 * Maintains the table that ties an address and port to a certificate hash. Each change holds an
 * exclusive lock while it reads the whole table, edits it in memory and writes it back, so that
 * two processes cannot overwrite each other's changes. Binding demands a stored certificate with a
 * private key; pinning records a fingerprint under its own store name without that check.
 * findPinnedCertificate looks only at pinned entries and takes no lock. Failures of the table,
 * store and lock steps are reported as HttpException.
 */
#include "windows/http/HttpConfig.hpp"

#include "framework/filesystem/StoredFiles.hpp"

#include "framework/logging/Log.hpp"
#include "framework/platform/KnownFolders.hpp"
#include "openssl-wrapper/RandomUuid.hpp"
#include "windows/crypto/CertificateStore.hpp"
#include "windows/crypto/CryptoException.hpp"
#include "windows/crypto/CryptoStorageProvider.hpp"
#include "windows/crypto/StoreHandle.hpp"
#include "windows/http/HttpException.hpp"
#include "windows/http/SslBindingTable.hpp"


#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

namespace windows::http {
namespace {

const wchar_t* const binding_store_name = L"Root";

// The configuration session: the lock that makes changes of the binding table one at a time,
// across processes, for the life of the object.
class HttpInitializer {
public:
    // Makes the data folder, opens the lock file in it and then waits for the lock, because each
    // step needs the one before.
    HttpInitializer()
    {
        try {
            framework::filesystem::create_folders(framework::platform::orvanta_data_folder(), 0755);
        } catch (const std::filesystem::filesystem_error& failure) {
            FRAMEWORK_THROW(HttpException("Failed to initialize the http server api", failure.code().value()));
        }
        const std::filesystem::path lockFile = framework::platform::orvanta_data_folder() / "ssl_bindings.lock";
        // Nothing is read from or written to this file here; it only gives processes a common
        // object to lock.
        fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            FRAMEWORK_THROW(HttpException("Failed to initialize the http server api", errno));
        }
        try {
            // Exclusive, so this waits until any other holder has released it. When it throws, the
            // destructor of this object does not run, which is why the handler closes the
            // descriptor itself.
            lock_.emplace(fd_, true);
        } catch (const std::system_error& failure) {
            ::close(fd_);
            FRAMEWORK_THROW(HttpException("Failed to initialize the http server api", failure.code().value()));
        }
    }

    ~HttpInitializer()
    {
        // Unlocking goes through the descriptor, so it must happen before the close. Left to the
        // member's own destructor it would come after this body, on a closed descriptor.
        lock_.reset();
        if (::close(fd_) != 0) {
            const std::system_error failure(errno, std::system_category(), "Failed to terminate the http server api");
            FRAMEWORK_LOG_EXCEPTION(framework::logging::channel_framework, framework::logging::warning, failure);
        }
    }

    HttpInitializer(const HttpInitializer&) = delete;
    HttpInitializer& operator=(const HttpInitializer&) = delete;

private:
    int fd_ = -1;
    // Optional because the lock can only be taken once the constructor has opened the file.
    std::optional<crypto::detail::FileLock> lock_;
};

// A new random application id in the platform's GUID text form.
std::string new_app_id()
{
    try {
        return "{" + openssl::random_uuid() + "}";
    } catch (const std::runtime_error&) {
        FRAMEWORK_THROW(HttpException("Failed to set the http server configi", EIO));
    }
}

// As the platform does, a binding needs its certificate in the store with a private key.
void check_certificate(const std::vector<std::uint8_t>& hash)
{
    bool usable = false;
    try {
        const crypto::CertificateStore store(binding_store_name);
        const std::optional<crypto::Certificate> certificate = store.findCertificateByHash(hash);
        // The key is looked up only when the certificate was found.
        usable = certificate && crypto::CryptoStorageProvider().findKey(*certificate).has_value();
    } catch (const crypto::CryptoException&) {
        FRAMEWORK_THROW(HttpException("Failed to set the http server configi", EIO));
    }
    if (!usable) {
        FRAMEWORK_THROW(HttpException("Failed to set the http server configi", ENOENT));
    }
}

// A table that cannot be read is moved aside and the bindings start empty: whoever binds makes
// its binding again.
std::vector<SslBinding> read_table(const char* message)
{
    try {
        return SslBindingTable::read();
    } catch (const std::exception& e) {
        if (framework::filesystem::set_aside(SslBindingTable::path(), e.what())) {
            return {};
        }
        FRAMEWORK_THROW(HttpException(message, EIO));
    }
}

void write_table(const std::vector<SslBinding>& bindings, const char* message)
{
    try {
        SslBindingTable::write(bindings);
    } catch (const std::exception&) {
        FRAMEWORK_THROW(HttpException(message, EIO));
    }
}

}  // namespace

// Leaves one entry for the key: an existing one is replaced where it stands, otherwise a new one
// is added at the end.
void bindSslCertificate(const char* address, std::uint16_t port, const std::vector<std::uint8_t>& hash)
{
    // A named object, so the lock lasts until the function returns or throws. It has to come
    // before the read, or a change made by another process in between would be lost.
    const HttpInitializer api;
    const std::string key = ip_port_key(address, port);
    // Checked before the old binding is touched, and the table is replaced in one step: a
    // failed bind never leaves the port without its binding.
    check_certificate(hash);
    std::vector<SslBinding> bindings = read_table("Failed to delete the http server config");
    SslBinding binding{key, hash, framework::logging::to_utf8(binding_store_name), new_app_id()};
    const auto existing = std::find_if(bindings.begin(), bindings.end(),
                                       [&key](const SslBinding& entry) { return entry.ipPort == key; });
    if (existing != bindings.end()) {
        // The same certificate bound again is the same binding: the table stays as it is.
        if (existing->hash == binding.hash && existing->storeName == binding.storeName) {
            // The new id made above is dropped in favour of the one already in the table; a
            // different hash or store gets the new id.
            binding.appId = existing->appId;
        }
        *existing = std::move(binding);
    } else {
        bindings.push_back(std::move(binding));
    }
    write_table(bindings, "Failed to set the http server configi");
}

// The hash is not used: whatever the key holds is removed, pinned entries included.
void unbindSslCertificate(const char* address, std::uint16_t port, const std::vector<std::uint8_t>&)
{
    const HttpInitializer api;
    const std::string key = ip_port_key(address, port);
    std::vector<SslBinding> bindings = read_table("Failed to delete the http server config");
    // remove_if moves the kept entries to the front and returns their end. If that equals the old
    // end nothing matched, which is no error, and the table is not rewritten.
    const auto end = std::remove_if(bindings.begin(), bindings.end(),
                                    [&key](const SslBinding& entry) { return entry.ipPort == key; });
    if (end == bindings.end()) {
        return;
    }
    bindings.erase(end, bindings.end());
    write_table(bindings, "Failed to delete the http server config");
}

// Drops any entry for the key, bound or pinned, before adding the new one, so a port is either
// bound or pinned. Pinning the same fingerprint again still gives the entry a new id.
void pinSslCertificate(const char* address, std::uint16_t port, const std::vector<std::uint8_t>& fingerprint)
{
    const HttpInitializer api;
    const std::string key = ip_port_key(address, port);
    std::vector<SslBinding> bindings = read_table("Failed to set the http server configi");
    bindings.erase(std::remove_if(bindings.begin(), bindings.end(),
                                  [&key](const SslBinding& entry) { return entry.ipPort == key; }),
                   bindings.end());
    bindings.push_back(SslBinding{key, fingerprint, pinned_store_name, new_app_id()});
    write_table(bindings, "Failed to set the http server configi");
}

std::optional<std::vector<std::uint8_t>> findPinnedCertificate(const char* address, std::uint16_t port)
{
    std::vector<SslBinding> bindings;
    // Reads directly and not through read_table, because a lookup must not move the table aside.
    // An unreadable table raises, so it cannot be mistaken for a port without a pin.
    try {
        bindings = SslBindingTable::read();
    } catch (const std::exception&) {
        FRAMEWORK_THROW(HttpException("Failed to read the http server config", EIO));
    }
    // The key with the given address is tried first, then the one made without an address, so a
    // pin for the exact address wins. An entry that is bound and not pinned is passed over, and
    // the second key is still tried.
    for (const std::string& key : {ip_port_key(address, port), ip_port_key(nullptr, port)}) {
        const auto found = std::find_if(bindings.begin(), bindings.end(), [&key](const SslBinding& entry) {
            return entry.ipPort == key && entry.storeName == pinned_store_name;
        });
        if (found != bindings.end()) {
            return found->hash;
        }
    }
    return std::nullopt;
}

}  // namespace windows::http
