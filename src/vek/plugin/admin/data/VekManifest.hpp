#pragma once

#include <string>

namespace orv::vek::admin {

// "manifest.json" of a container package: the library's file name in the package and its SHA-256.
struct VekManifest {
    std::string container;
    std::string hash;
    std::string config;
};

}  // namespace orv::vek::admin
