#pragma once

#include <string>

namespace orv::vek::plugin {

// A container version as "major.minor.patch" with an optional fourth "build" part.
struct PluginVersion {
    // Drops leading lower-case "v"s, splits at every "." (empty parts stay) and reads the first
    // three parts, and a fourth when there are exactly four, as std::stoi does. Fewer than three
    // parts raise framework::InvalidArgumentException "Failed to split the version number"; a part
    // without digits raises std::invalid_argument, one out of range std::out_of_range.
    explicit PluginVersion(const std::string& text);

    int major = 0;
    int minor = 0;
    int patch = 0;
    int build = 0;
    bool has_build = false;
};

// Equal numbers; has_build is not compared, so 1.2.3 equals 1.2.3.0.
bool operator==(const PluginVersion& left, const PluginVersion& right);
bool operator!=(const PluginVersion& left, const PluginVersion& right);

}  // namespace orv::vek::plugin
