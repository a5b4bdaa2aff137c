/*
 * Wraps the registration of the PC/SC provider and the release of its shared contexts so that an
 * exception from either does not reach the caller.
 */
#include "vek/plugin/CardReaderEntry.hpp"

#include "framework/logging/Log.hpp"
#include "readerapi/pcsc/PCSCReaderProvider.hpp"

#include <exception>

namespace orv::vek::plugin {

namespace logging = framework::logging;

void register_card_readers() noexcept
{
    try {
        readerapi::pcsc::registerPCSCReaderProvider();
    } catch (const std::exception& e) {
        // The logging call has its own guard because an exception escaping a noexcept function
        // calls std::terminate, which would take the host process down too.
        try {
            FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::error, e);
        } catch (...) {
        }
    } catch (...) {
        try {
            FRAMEWORK_LOG(logging::channel_core, logging::error, "Unknown exception while registering the readers");
        } catch (...) {
        }
    }
}

CardReaderContexts::~CardReaderContexts()
{
    try {
        readerapi::pcsc::releaseSharedContexts();
    } catch (...) {
        // Releasing contexts logs its own failures; nothing may leave a destructor.
    }
}

}  // namespace orv::vek::plugin
