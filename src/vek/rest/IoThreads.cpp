#include "vek/rest/IoThreads.hpp"

#include "framework/logging/Log.hpp"

#include <boost/asio/executor_work_guard.hpp>

#include <algorithm>
#include <thread>

namespace orv::vek::rest::detail {
namespace {

constexpr unsigned min_io_threads = 2;
constexpr unsigned max_io_threads = 8;

thread_local bool is_io_thread = false;

struct IoThreads {
    IoThreads() : work(boost::asio::make_work_guard(context))
    {
        const unsigned count = std::clamp(std::thread::hardware_concurrency(), min_io_threads, max_io_threads);
        for (unsigned i = 0; i < count; ++i) {
            std::thread([this] {
                is_io_thread = true;
                run();
            }).detach();
        }
    }

    // A handler's exception is logged; the thread goes on serving.
    void run() noexcept
    {
        for (;;) {
            try {
                context.run();
                return;
            } catch (const std::exception& e) {
                FRAMEWORK_LOG_EXCEPTION(framework::logging::channel_core, framework::logging::error, e);
            } catch (...) {
                FRAMEWORK_LOG(framework::logging::channel_core, framework::logging::error,
                              "An I/O handler ended with an unknown exception");
            }
        }
    }

    boost::asio::io_context context;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
};

}  // namespace

boost::asio::io_context& io_threads()
{
    // Never destroyed: its threads run until the process ends.
    static IoThreads* const threads = new IoThreads;
    return threads->context;
}

bool on_io_thread() noexcept
{
    return is_io_thread;
}

}  // namespace orv::vek::rest::detail
