#pragma once

#include <filesystem>
#include <string>

namespace orv::bench {

// The PEM text of the key in the service's key folder (the data folder's "keys", one PEM file per
// key) that belongs to the certificate; raises std::runtime_error when none does.
std::string service_private_key_pem(const std::filesystem::path& keyFolder, const std::string& certificatePem);

}  // namespace orv::bench
