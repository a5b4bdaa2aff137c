#pragma once

#include "vek/core/VekRegistry.hpp"

#include "windows/crypto/NssTrust.hpp"

#include <filesystem>
#include <optional>
#include <vector>

namespace windows::crypto {
class Certificate;
}  // namespace windows::crypto

namespace orv::vek::windows::service {

// The NSS databases of one home that Chromium and Chrome read: "~/.pki/nssdb" and
// "$XDG_DATA_HOME/pki/nssdb" (`dataHome`, by default "~/.local/share"). Each that exists is
// listed; when none does, "~/.pki/nssdb", which every version reads first, is listed to be made.
// With an owner, certutil works on them as that user.
std::vector<::windows::crypto::NssDatabase> homeDatabases(const std::filesystem::path& home,
                                                          const std::filesystem::path& dataHome,
                                                          std::optional<::windows::crypto::UserIdentity> owner);

// Makes the service's certificate trusted by the browsers and tools of the machine: in the NSS
// databases of every home below the homes folder (as each home's owner) when the service is
// root, else of the user's own home ($HOME); and, for root, among the system authorities. A
// failure for one database or the system store is logged and the others go on.
void trustServiceCertificate(const ::windows::crypto::Certificate& certificate,
                             const SystemTrustSettings& system) noexcept;

// Removes what trustServiceCertificate added, from the same places.
void removeServiceCertificateTrust(const SystemTrustSettings& system) noexcept;

}  // namespace orv::vek::windows::service
