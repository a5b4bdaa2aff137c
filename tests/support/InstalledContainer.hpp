#pragma once

#include "support/ServiceProcess.hpp"

#include <filesystem>
#include <string>

namespace orv::test {

// Installs a built container library into a service's data folder as a deployment leaves it:
// the file under plugins/<id>/<version>/ and its record (path, upper-case SHA-256, INSTALLED)
// appended to the stored container list of "orv.json", whose other settings stay. The service
// loads it at its next start and serves it at v2/containers/<id>-v<version>. Returns the
// installed file.
std::filesystem::path install_container(const ServiceProcess& service, const std::filesystem::path& library,
                                        const std::string& id, const std::string& version);

// The upper-case hex SHA-256 of a file.
std::string file_sha256(const std::filesystem::path& file);

}  // namespace orv::test
