// The library entry of the eID container.
#include "vek/plugin/CardReaderRegistration.hpp"
#include "vek/plugin/VekPluginAdapter.hpp"
#include "vek/plugin/beid/BelgiumEidPlugin.hpp"

ORV_VEK_PLUGIN_EXPORTS(orv::vek::plugin::beid::BelgiumEidPlugin, "beid", orv::vek::plugin::register_card_readers);
