#pragma once

#include <filesystem>
#include <string>

namespace windows::crypto {

class Certificate;

// The file the service's certificate has in the system's authorities folder.
constexpr char system_trust_file_name[] = "orvanta-localhost.crt";

// The system's trusted authorities (Debian's ca-certificates): a PEM file in the local
// authorities folder, then the update command, which rebuilds the bundle curl and OpenSSL read.
// Only root may change them. Every failure raises CryptoException.
class SystemTrust {
public:
    SystemTrust(std::filesystem::path folder, std::string updateCommand);

    // Writes (or replaces) the certificate's file and runs the update command.
    void trust(const Certificate& certificate) const;
    // Removes the file when it is there and then runs the update command.
    void untrust() const;

    std::filesystem::path file() const { return folder_ / system_trust_file_name; }

private:
    void update() const;

    std::filesystem::path folder_;
    std::string updateCommand_;
};

}  // namespace windows::crypto
