/*
 * Adds or withdraws trust in the service's certificate in the NSS databases of the homes this
 * process works in and, for root, among the system authorities. Both entry points pass a callback
 * to for_each_database, which collects the homes, turns each into its databases and runs the
 * callback on them one by one; a second callback then goes through with_system_trust. The
 * effective user id sets the reach: root covers the homes folder, another user one home and no
 * system store. Standard exceptions are logged where they are caught, so a failure in one place
 * leaves the others to go on.
 */
#include "vek/windows/service/BrowserTrust.hpp"

#include "framework/logging/Log.hpp"
#include "framework/platform/KnownFolders.hpp"
#include "windows/crypto/NssTrust.hpp"
#include "windows/crypto/SystemTrust.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>

namespace orv::vek::windows::service {
namespace {

namespace logging = framework::logging;
namespace crypto = ::windows::crypto;

// The owner is set for homes found by a root service and empty when a user's process works in its
// own home.
struct Home {
    std::filesystem::path folder;
    std::filesystem::path dataHome;
    std::optional<crypto::UserIdentity> owner;
};

// The homes a root service works in, each with its owner; links in the homes folder are skipped.
std::vector<Home> homes_of_the_machine()
{
    std::vector<Home> homes;
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty loop and the warning
    // below. An error while stepping to the next entry throws instead and ends the walk in
    // for_each_database.
    for (const auto& entry : std::filesystem::directory_iterator(framework::platform::homes_folder(), error)) {
        // lstat describes the entry itself, where stat would follow a link and report its target
        // as a folder. The same call supplies the owner's ids.
        struct stat status {};
        if (lstat(entry.path().c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            // The default data home is taken for each user, since an XDG_DATA_HOME in the
            // service's own environment says nothing about theirs.
            homes.push_back({entry.path(), entry.path() / ".local" / "share",
                             crypto::UserIdentity{status.st_uid, status.st_gid}});
        }
    }
    if (error) {
        FRAMEWORK_LOG(logging::channel_core, logging::warning,
                      "Failed to list the homes in " << framework::platform::homes_folder() << ": " << error.message());
    }
    return homes;
}

std::vector<Home> homes_to_trust_in()
{
    if (geteuid() == 0) {
        return homes_of_the_machine();
    }
    // The home the user's browsers take their database from: $HOME first, as Chromium does.
    const char* homeVariable = std::getenv("HOME");
    // An unset, empty or relative HOME falls back to the profile folder; an empty one fails the
    // test because its first character is the terminating zero.
    const std::filesystem::path home = homeVariable != nullptr && homeVariable[0] == '/'
                                           ? std::filesystem::path(homeVariable)
                                           : framework::platform::user_profile_folder();
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules ask.
    return {{home, dataHome != nullptr && dataHome[0] == '/' ? std::filesystem::path(dataHome) : home / ".local" / "share",
             std::nullopt}};
}

// The folder below which the data home's database folders are made: the home when the data home
// lies inside it, else the data home itself, which must exist.
std::filesystem::path made_below(const std::filesystem::path& home, const std::filesystem::path& dataHome)
{
    // For the home /home/a, /home/a/.local/share gives ".local/share" and so the home, while
    // /data/a gives "../../data/a" and so the data home. Only the text of the paths is compared;
    // links are not resolved.
    const std::filesystem::path relative = dataHome.lexically_relative(home);
    return !relative.empty() && *relative.begin() != ".." ? home : dataHome;
}

// The nested handlers set how much a failure skips: one database, the rest of one home, or the
// whole walk when the homes cannot be listed.
void for_each_database(bool onlyExisting, const std::function<void(const crypto::NssDatabase&)>& work) noexcept
{
    try {
        for (const Home& home : homes_to_trust_in()) {
            try {
                for (const crypto::NssDatabase& database : homeDatabases(home.folder, home.dataHome, home.owner)) {
                    // homeDatabases also names a database still to be made, which a removal has to
                    // pass over. An exception from this check skips the rest of the home, as it
                    // lies outside the inner handler.
                    if (onlyExisting && !database.exists()) {
                        continue;
                    }
                    try {
                        work(database);
                    } catch (const std::exception& e) {
                        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::warning, e);
                        FRAMEWORK_LOG(logging::channel_core, logging::warning,
                                      "Failed to update the NSS database " << database.folder());
                    }
                }
            } catch (const std::exception& e) {
                FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::warning, e);
            }
        }
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::warning, e);
    }
}

// The SystemTrust object lives only during the call, so the work must not keep a reference to it.
void with_system_trust(const SystemTrustSettings& settings,
                       const std::function<void(const crypto::SystemTrust&)>& work) noexcept
{
    if (geteuid() != 0) {
        return;  // only root may change the machine's authorities
    }
    try {
        work(crypto::SystemTrust(settings.folder, settings.updateCommand));
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::warning, e);
        FRAMEWORK_LOG(logging::channel_core, logging::warning, "Failed to update the system authorities");
    }
}

}  // namespace

std::vector<crypto::NssDatabase> homeDatabases(const std::filesystem::path& home, const std::filesystem::path& dataHome,
                                               std::optional<crypto::UserIdentity> owner)
{
    std::vector<crypto::NssDatabase> databases;
    crypto::NssDatabase classic(home, home / ".pki" / "nssdb", owner);
    crypto::NssDatabase data(made_below(home, dataHome), dataHome / "pki" / "nssdb", owner);
    // Worked out before either object is moved from. With neither present the list holds the
    // classic one, with only the data one just that, and with both the classic one comes first.
    const bool none = !classic.exists() && !data.exists();
    if (none || classic.exists()) {
        databases.push_back(std::move(classic));
    }
    if (data.exists()) {
        databases.push_back(std::move(data));
    }
    return databases;
}

void trustServiceCertificate(const crypto::Certificate& certificate, const SystemTrustSettings& system) noexcept
{
    // Missing databases are included, so a home that has none is handed its classic one too.
    for_each_database(false, [&](const crypto::NssDatabase& database) {
        FRAMEWORK_LOG(logging::channel_core, logging::info,
                      "Adding the SSL certificate to the NSS database " << database.folder());
        database.trust(certificate);
    });
    with_system_trust(system, [&](const crypto::SystemTrust& trust) {
        FRAMEWORK_LOG(logging::channel_core, logging::info,
                      "Adding the SSL certificate to the system authorities " << trust.file());
        trust.trust(certificate);
    });
}

void removeServiceCertificateTrust(const SystemTrustSettings& system) noexcept
{
    for_each_database(true, [](const crypto::NssDatabase& database) {
        // The check decides only about the log line; untrust runs either way.
        if (database.holds()) {
            FRAMEWORK_LOG(logging::channel_core, logging::info,
                          "Removing the SSL certificate from the NSS database " << database.folder());
        }
        database.untrust();
    });
    // No certificate is needed here, so this also works after the certificate has left the store.
    with_system_trust(system, [](const crypto::SystemTrust& trust) { trust.untrust(); });
}

}  // namespace orv::vek::windows::service
