#include "vek/plugin/CardReaderRegistration.hpp"

#include "framework/logging/Log.hpp"
#include "readerapi/pcsc/PCSCReaderProvider.hpp"

#include <exception>

namespace orv::vek::plugin {
namespace {

// A container's idle PC/SC contexts end when it is unloaded: the host and its pcsc-lite go on,
// and the library's memory goes.
struct ContextsOfThisLibrary {
    ~ContextsOfThisLibrary() { readerapi::pcsc::releaseSharedPCSCContexts(); }
} const contexts_of_this_library;

}  // namespace

void register_card_readers() noexcept
{
    try {
        readerapi::pcsc::registerPCSCReaderProvider();
    } catch (const std::exception& e) {
        try {
            FRAMEWORK_LOG_EXCEPTION(framework::logging::channel_core, framework::logging::error, e);
        } catch (...) {
        }
    }
}

}  // namespace orv::vek::plugin
