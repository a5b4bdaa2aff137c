#pragma once

#include <string>

namespace orv::vek::admin {

// A new known-card list: its SHA-256 (hex, either case) and its download URL.
struct AtrInfo {
    std::string hash;
    std::string storagePath;
};

}  // namespace orv::vek::admin
