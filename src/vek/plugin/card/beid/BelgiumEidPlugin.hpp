#pragma once

#include "vek/plugin/PluginIdentity.hpp"
#include "vek/rest/VekRestListener.hpp"

#include <memory>

namespace orv::vek {
class VekRegistry;
}

namespace orv::vek::card::beid {

class BelgiumEidCardPlugin;

// The built-in eID plug-in: the Belgian eID card in any reader at v1/plugins/beid/<reader id>.
class BelgiumEidPlugin : public plugin::BuiltinIdentity<plugin::identity::beid> {
public:
    explicit BelgiumEidPlugin(const VekRegistry& registry);

private:
    std::shared_ptr<BelgiumEidCardPlugin> plugin_;
    rest::RestListener listener_;
};

}  // namespace orv::vek::card::beid
