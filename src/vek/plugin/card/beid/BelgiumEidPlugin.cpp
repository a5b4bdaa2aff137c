/*
 * Builds the card plug-in and its listener from the registry's configuration.
 */
#include "vek/plugin/card/beid/BelgiumEidPlugin.hpp"

#include "vek/core/VekRegistry.hpp"
#include "vek/plugin/card/beid/BelgiumEidCardPlugin.hpp"

namespace orv::vek::card::beid {

// plugin_ must stay declared before listener_, whose initializer reads it.
BelgiumEidPlugin::BelgiumEidPlugin(const VekRegistry& registry)
    : plugin_(make_card_plugin(registry.getConfig())), listener_(make_listener(registry.getConfig(), plugin_))
{
}

}  // namespace orv::vek::card::beid
