#pragma once

#include "windows/crypto/ToolProcess.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace windows::crypto {

class Certificate;

// Tag of NSS failures: the database folder.
struct nss_database_ {};

// The one nickname the service's certificate has in every NSS database it trusts it in.
constexpr char nss_trust_nickname[] = "Orvanta localhost";
// Trust flags: a trusted authority for TLS servers, nothing for mail or code signing.
constexpr char nss_server_authority_trust[] = "C,,";
// Certificates of the nickname a removal deletes at most (NSS keeps one per nickname and
// subject; more copies mean a database that does not shrink).
constexpr int nss_nickname_copy_limit = 16;

// One NSS database folder (the "sql:" format that Chromium reads), worked on with NSS's own
// certutil. With an owner, certutil runs as that user, so the database keeps the user's ownership
// and modes and a link planted in the home is never followed. Every failure raises CryptoException.
class NssDatabase {
public:
    // `home` is the first folder that must already exist; the folders between it and `folder`
    // are made (mode 0700) when missing, and each must be a real folder owned by the user.
    NssDatabase(std::filesystem::path home, std::filesystem::path folder, std::optional<UserIdentity> owner);

    // Whether the database's files are there.
    bool exists() const;
    // Creates the database when missing (no password), deletes the nickname's certificates and
    // adds `certificate` under the nickname as a trusted TLS server authority.
    void trust(const Certificate& certificate) const;
    // Deletes the nickname's certificates; a missing database is left missing.
    void untrust() const;
    // Whether a certificate of the nickname is in the database.
    bool holds() const;

    const std::filesystem::path& folder() const { return folder_; }

private:
    ToolResult certutil(std::vector<std::string> arguments, std::string input = {}) const;
    void checked(const char* failure, std::vector<std::string> arguments, std::string input = {}) const;

    std::filesystem::path folder_;
    std::vector<std::filesystem::path> chain_;
    std::optional<UserIdentity> owner_;
};

}  // namespace windows::crypto
