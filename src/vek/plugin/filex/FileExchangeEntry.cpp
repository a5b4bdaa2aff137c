// The library entry of orv-file-exchange-container: the eight exports over FileExchangeContainer.

#include "vek/plugin/VekPluginAdapter.hpp"
#include "vek/plugin/filex/VekFileExchangeContainer.hpp"

ORV_VEK_PLUGIN_EXPORTS(orv::vek::plugin::filex::FileExchangeContainer, "file-exchange", nullptr);
