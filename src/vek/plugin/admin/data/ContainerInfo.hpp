#pragma once

#include <string>
#include <vector>

namespace orv::vek::admin {

// One container the administration server asks for: its folder name and version, where its
// package is and the package's SHA-256 (hex, either case), and the origins of the caller's
// application that may use it.
struct ContainerInfo {
    std::string id;
    std::string version;
    std::string hash;
    std::string storagePath;
    std::vector<std::string> allowedOrigins;
};

}  // namespace orv::vek::admin
