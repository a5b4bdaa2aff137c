// The library entry of the reader-API container.
#include "vek/container/readerapi/ReaderApiContainer.hpp"
#include "vek/plugin/CardReaderRegistration.hpp"
#include "vek/plugin/VekPluginAdapter.hpp"

ORV_VEK_PLUGIN_EXPORTS(orv::vek::container::readerapi::ReaderApiContainer, "readerapi",
                       orv::vek::plugin::register_card_readers);
