#pragma once

#include "vek/plugin/PluginIdentity.hpp"
#include "vek/rest/VekRestListener.hpp"

#include <vector>

namespace orv::vek {
class VekRegistry;
}

namespace orv::vek::ident {

// Tells the service whether a page's clipboard challenge lies in this agent's desktop session:
// POST on v2/identification/clipboard (and every path below it) with {"challenge"} answers true
// when the session's clipboard holds it (compared and then emptied by the dialog process) and
// gives the page lasting consent for every container. Agents only: the service asks each
// shared-desktop agent in turn.
class IdentificationPlugin : public plugin::BuiltinIdentity<plugin::identity::identification> {
public:
    explicit IdentificationPlugin(const VekRegistry& registry);

private:
    std::vector<rest::RestListener> listeners_;
};

}  // namespace orv::vek::ident
