#pragma once

#include "vek/core/records/PluginStatus.hpp"

#include <boost/filesystem/path.hpp>

#include <string>

namespace orv::vek::plugin {

// One stored container library: <application data>/plugins/<id>/<version>/<library>, the
// SHA-256 of the library as hexadecimal text (either case), and its state.
struct PluginFileInfo {
    PluginFileInfo(boost::filesystem::path path, std::string hash, plugin_status_t status);

    // The names of the library's grandparent and parent folders; empty where there is none.
    std::string id() const;
    std::string version() const;

    // True when the library exists and its SHA-256 equals `hash` in any letter case; false for a
    // missing file, without hashing. A file that cannot be read raises the hashing's exception.
    bool hasValidHash() const;
    // The same check of another name for the library (its open descriptor's, for one).
    bool hasValidHash(const boost::filesystem::path& file) const;

    std::string hash;
    boost::filesystem::path path;
    plugin_status_t status;
};

// Equal hash text (exactly), path and status.
bool operator==(const PluginFileInfo& left, const PluginFileInfo& right);
bool operator!=(const PluginFileInfo& left, const PluginFileInfo& right);

}  // namespace orv::vek::plugin
