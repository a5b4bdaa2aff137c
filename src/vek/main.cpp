// vek-service: for now it opens the service log and records its start; the service itself
// is built on top of this entry point.
#include "framework/ExceptionDescription.hpp"
#include "framework/logging/FileLogger.hpp"
#include "framework/logging/Log.hpp"
#include "framework/logging/LoggerList.hpp"
#include "framework/platform/KnownFolders.hpp"

#include <iostream>
#include <memory>

namespace logging = framework::logging;

int main()
{
    try {
        logging::FileLogger::Config config;
        config.path = (framework::platform::orvanta_data_folder() / "orv.log").string();
        config.level = logging::info;
        logging::LoggerList::instance().add(
            logging::Logger(std::make_unique<logging::FileLogger>("orv-logger", config)));
        FRAMEWORK_LOG(logging::channel_core, logging::info, "Orvanta service version " << ORV_VERSION << " started");
        std::cout << "vek-service " << ORV_VERSION << ": logging to " << config.path << std::endl;
        FRAMEWORK_LOG(logging::channel_core, logging::info, "Orvanta service stopped");
        return 0;
    } catch (const std::exception& e) {
        std::cerr << framework::describeException(e) << std::endl;
        return 1;
    }
}
