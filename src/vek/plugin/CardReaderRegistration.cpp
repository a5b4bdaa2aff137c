#include "vek/plugin/CardReaderRegistration.hpp"

#include "framework/logging/Log.hpp"
#include "readerapi/pcsc/PCSCReaderProvider.hpp"

#include <exception>

namespace orv::vek::plugin {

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
