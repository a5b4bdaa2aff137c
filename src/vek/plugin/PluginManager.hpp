#pragma once

#include "vek/core/records/PluginFileInfo.hpp"

#include <boost/filesystem/path.hpp>

#include <memory>
#include <string>
#include <vector>

namespace orv::vek {
class VekRegistry;
}

namespace orv::vek::plugin {

// What the manager tells about one plug-in it holds.
struct PluginDescription {
    std::string id;
    std::string name;
    std::string version;
};

// Owns the plug-ins whose life is not tied to the server's run-mode list: the built-in card,
// eID and file plug-ins and every container library, each container under its own address
// v2/containers/<id>-v<version with dashes>. Copies share one state; its one lock guards the
// list and is held while a container is loaded. Requests to containers never take it, nor
// does asking a loaded container who it is.
class PluginManager {
public:
    // Outside run mode `service` creates the built-in plug-ins and loads the stored
    // containers. A built-in plug-in that cannot be made raises; a container never does.
    explicit PluginManager(const VekRegistry& registry);

    // Every plug-in held, in order, except the file-exchange front end. The containers are
    // asked after the lock is let go, so one that blocks keeps no other caller waiting.
    std::vector<PluginDescription> getPlugins() const;
    // Records a downloaded container file, loads it and adds it; true when it was added.
    bool loadDownloadedPlugin(const PluginFileInfo& info) const;
    // Records the container file (replacing the stored one of the same id and version) and
    // returns the stored list.
    std::vector<PluginFileInfo> updatePluginFileInfo(const PluginFileInfo& info) const;
    // Whether a known-card list file parses and holds at least one entry.
    bool isValidAtrList(const boost::filesystem::path& file) const;
    // Replaces the card-readers plug-in by a new one, which reads the known-card list again.
    void reloadReaderPlugin() const;

    struct impl;

private:
    std::shared_ptr<impl> impl_;
};

}  // namespace orv::vek::plugin
