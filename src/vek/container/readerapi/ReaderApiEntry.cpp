// The library entry of the reader-API container.
#include "vek/container/readerapi/ReaderApiContainer.hpp"
#include "vek/plugin/CardReaderRegistration.hpp"
#include "vek/plugin/VekPluginAdapter.hpp"

namespace {

// Defined here: the adapter tests the entry step's address at compile time, which GCC allows
// only for a function of this translation unit.
void register_readers() noexcept
{
    orv::vek::plugin::register_card_readers();
}

}  // namespace

ORV_VEK_PLUGIN_EXPORTS(orv::vek::container::readerapi::ReaderApiContainer, "readerapi", register_readers);
