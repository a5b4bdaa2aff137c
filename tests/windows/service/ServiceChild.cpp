// orv-service-test-child <log file> <mode>: runs a dummy service under the signal-driven
// dispatcher and logs every status and every call of the service into the log file. Mode
// "normal" serves until stopped or paused; "failing-run" raises from run at once.
#include "framework/ExceptionDescription.hpp"
#include "framework/logging/FileLogger.hpp"
#include "framework/logging/Log.hpp"
#include "framework/logging/LoggerList.hpp"
#include "windows/service/WindowsServiceException.hpp"
#include "windows/service/WindowsServiceMain.hpp"

#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace logging = framework::logging;

// Each run or onContinue serves until one more stop or pause has come than it has seen.
class DummyService {
public:
    explicit DummyService(bool failingRun) : state_(std::make_shared<State>()) { state_->failingRun = failingRun; }

    void run(const std::vector<std::string>& arguments)
    {
        FRAMEWORK_LOG(logging::channel_core, logging::info, "dummy: run " << arguments.at(0));
        if (state_->failingRun) {
            throw std::runtime_error("the work failed");
        }
        serve();
    }
    void stop() { end("stop"); }
    void pause() { end("pause"); }
    void onContinue()
    {
        FRAMEWORK_LOG(logging::channel_core, logging::info, "dummy: continue");
        serve();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int starts = 0;
        int ends = 0;
        bool failingRun = false;
    };

    void serve()
    {
        std::unique_lock<std::mutex> lock(state_->mutex);
        const int start = ++state_->starts;
        state_->changed.wait(lock, [&] { return state_->ends >= start; });
    }

    void end(const char* what)
    {
        FRAMEWORK_LOG(logging::channel_core, logging::info, "dummy: " << what);
        std::lock_guard<std::mutex> lock(state_->mutex);
        ++state_->ends;
        state_->changed.notify_all();
    }

    std::shared_ptr<State> state_;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: orv-service-test-child <log file> normal|failing-run" << std::endl;
        return 2;
    }
    try {
        logging::FileLogger::Config config;
        config.path = argv[1];
        config.level = logging::full;
        logging::LoggerList::instance().add(
            logging::Logger(std::make_unique<logging::FileLogger>("child-logger", config)));
        windows::service::WindowsServiceMain::startServiceCtrlDispatcher(
            "orv-test", windows::service::WindowsService(DummyService(std::string(argv[2]) == "failing-run")));
        FRAMEWORK_LOG(logging::channel_core, logging::info, "dummy: dispatcher returned");
        return 0;
    } catch (const windows::service::WindowsServiceException& e) {
        std::cerr << framework::describeException(e) << std::endl;
        return e.code().value();
    } catch (const std::exception& e) {
        std::cerr << framework::describeException(e) << std::endl;
        return 1;
    }
}
