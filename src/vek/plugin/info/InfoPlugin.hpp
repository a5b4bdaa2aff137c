#pragma once

#include "vek/plugin/PluginIdentity.hpp"
#include "vek/rest/VekRestListener.hpp"

#include <vector>

namespace orv::vek {
class VekRegistry;
}
namespace orv::vek::plugin {
class PluginManager;
}

namespace orv::vek::info {

// Tells a page what it talks to: GET on the base address and on v2 (the info document), on v1
// (the older document) and on v1/plugins (the plug-ins of the manager). Every answer is read
// from the registry and the manager at the time of the request.
class InfoPlugin : public plugin::BuiltinIdentity<plugin::identity::info> {
public:
    InfoPlugin(const plugin::PluginManager& manager, const VekRegistry& registry);

private:
    std::vector<rest::RestListener> listeners_;
};

}  // namespace orv::vek::info
