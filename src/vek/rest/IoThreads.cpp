#include "vek/rest/IoThreads.hpp"

#include "framework/logging/Log.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/steady_timer.hpp>

#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace orv::vek::rest::detail {
namespace {

constexpr unsigned min_io_threads = 2;
constexpr unsigned max_io_threads = 8;

thread_local bool is_io_thread = false;

// One thread and the context only it runs.
struct IoThread {
    IoThread() : context(1), work(boost::asio::make_work_guard(context))
    {
        // The context's reactor and its descriptors are made now, not by its first connection,
        // so that the process holds as many descriptors whatever its load.
        boost::asio::steady_timer reactorMaker(context);
        thread = std::thread([this] {
            is_io_thread = true;
            run();
        });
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
    std::thread thread;
};

struct IoThreads {
    IoThreads()
    {
        // OpenSSL's own clean-up at exit is registered first, so it runs after the threads end.
        OPENSSL_init_ssl(0, nullptr);
        const unsigned count = std::clamp(std::thread::hardware_concurrency(), min_io_threads, max_io_threads);
        for (unsigned i = 0; i < count; ++i) {
            threads.push_back(std::make_unique<IoThread>());
        }
        std::atexit(stop_at_exit);
    }

    // A connection's TLS must not run on while the process's exit tears OpenSSL down. What is
    // still queued is left undone.
    static void stop_at_exit()
    {
        IoThreads& self = instance();
        for (const auto& io : self.threads) {
            io->context.stop();
        }
        for (const auto& io : self.threads) {
            if (io->thread.joinable() && io->thread.get_id() != std::this_thread::get_id()) {
                io->thread.join();
            }
        }
    }

    static IoThreads& instance()
    {
        // Never destroyed: handlers queued at exit keep what they hold.
        static IoThreads* const threads = new IoThreads;
        return *threads;
    }

    std::vector<std::unique_ptr<IoThread>> threads;
    std::atomic<std::size_t> turn{0};
};

}  // namespace

boost::asio::io_context& next_io_context()
{
    IoThreads& io = IoThreads::instance();
    return io.threads[io.turn.fetch_add(1, std::memory_order_relaxed) % io.threads.size()]->context;
}

bool on_io_thread() noexcept
{
    return is_io_thread;
}

}  // namespace orv::vek::rest::detail
