// log-front-cost [count]: the cost of one FRAMEWORK_LOG call of a request-sized message with the
// service's file logger at info (default 100000 calls each): below the level, the same message
// built and handed to the registry without the front's check, and at the level (written to a
// file in a temporary folder). Prints nanoseconds per call; a call below the level should cost at
// most a tenth of one that builds its text.

#include "framework/logging/FileLogger.hpp"
#include "framework/logging/Log.hpp"
#include "framework/logging/LoggerList.hpp"
#include "support/TempFolder.hpp"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

namespace logging = framework::logging;
using Clock = std::chrono::steady_clock;

constexpr double target_ratio = 0.1;

// About what a full-level dump of a request with a small JSON body amounts to.
const std::string request_dump(512, 'r');

template <class Call>
double nanosecondsPerCall(int count, Call call)
{
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        call(i);
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
    return static_cast<double>(elapsed.count()) / count;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        const int count = argc > 1 ? std::stoi(argv[1]) : 100000;
        if (count <= 0) {
            throw std::invalid_argument("the count must be positive");
        }
        orv::test::TempFolder folder;
        logging::FileLogger::Config config;
        config.path = (folder / "bench.log").string();
        config.level = logging::info;
        logging::LoggerList::instance().add(
            logging::Logger(std::make_unique<logging::FileLogger>("bench-logger", config)));

        const double below = nanosecondsPerCall(count, [](int i) {
            FRAMEWORK_LOG(logging::channel_core, logging::full, "--> " << request_dump << " #" << i);
        });
        // What every call below the level cost while the front built the text before anyone asked.
        const double built = nanosecondsPerCall(count, [](int i) {
            std::ostringstream text;
            text << "--> " << request_dump << " #" << i;
            logging::logStream(logging::channel_core, logging::full, __PRETTY_FUNCTION__, __FILE__, __LINE__, text);
        });
        const double at = nanosecondsPerCall(count, [](int i) {
            FRAMEWORK_LOG(logging::channel_core, logging::info, "--> " << request_dump << " #" << i);
        });

        logging::LoggerList::instance().remove("bench-logger");

        std::printf("%-40s %12s\n", "call (file logger at info)", "ns per call");
        std::printf("%-40s %12.1f\n", "below the level", below);
        std::printf("%-40s %12.1f\n", "below the level, text built first", built);
        std::printf("%-40s %12.1f\n", "at the level, written to the file", at);
        const double ratio = below / built;
        std::printf("below the level / text built first: %.3f\n", ratio);
        std::printf("target (below the level at most %.0f%% of text built first): %s\n", target_ratio * 100,
                    ratio <= target_ratio ? "met" : "not met");
#ifndef NDEBUG
        std::printf("(a build without optimisation: the times of a Release build tell the target)\n");
#endif
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "log-front-cost: " << e.what() << '\n';
        return 1;
    }
}
