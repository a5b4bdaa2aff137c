// The library entry of the EMV container.
#include "vek/plugin/CardReaderRegistration.hpp"
#include "vek/plugin/VekPluginAdapter.hpp"
#include "vek/plugin/emv/VekEmvPlugin.hpp"

ORV_VEK_PLUGIN_EXPORTS(orv::vek::plugin::emv::EmvPlugin, "emv", orv::vek::plugin::register_card_readers);
