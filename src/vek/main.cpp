// vek-service: for now it opens the service log and records its start; the service itself
// is built on top of this entry point.
#include "framework/ExceptionDescription.hpp"
#include "framework/logging/FileLogger.hpp"
#include "framework/logging/Log.hpp"
#include "framework/logging/LoggerList.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>

namespace {

namespace logging = framework::logging;

// The common application-data folder of the service.
std::filesystem::path dataFolder()
{
    if (const char* programData = std::getenv("ORV_PROGRAM_DATA"); programData && *programData) {
        return std::filesystem::path(programData) / "MRD" / "Orvanta";
    }
    if (geteuid() == 0) {
        return std::filesystem::path("/var/lib") / "MRD" / "Orvanta";
    }
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        return std::filesystem::path(xdg) / "MRD" / "Orvanta";
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "/tmp") / ".local" / "share" / "MRD" / "Orvanta";
}

}  // namespace

int main()
{
    try {
        logging::FileLogger::Config config;
        config.path = (dataFolder() / "orv.log").string();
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
