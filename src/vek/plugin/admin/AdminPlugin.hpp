#pragma once

#include "vek/plugin/PluginIdentity.hpp"
#include "vek/rest/VekRestListener.hpp"

#include <memory>
#include <vector>

namespace orv::vek {
class VekRegistry;
}
namespace orv::vek::plugin {
class PluginManager;
}
namespace orv::vek::server {
class FileDownloader;
}

namespace orv::vek::admin {

// The administration server's routes in the service: its keys and the service key, container
// deployment, the known-card list, the log files, the web-socket entries and the token check.
class AdminPlugin : public plugin::BuiltinIdentity<plugin::identity::admin> {
public:
    AdminPlugin(const plugin::PluginManager& manager, const VekRegistry& registry,
                const std::shared_ptr<server::FileDownloader>& downloader);

private:
    std::vector<rest::RestListener> listeners_;
};

}  // namespace orv::vek::admin
