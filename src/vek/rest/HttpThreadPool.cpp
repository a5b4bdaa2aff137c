/*
 * Sizes the thread pool of the HTTP library once per process.
 */
#include "vek/rest/HttpThreadPool.hpp"

#include "framework/logging/Log.hpp"

#include <pplx/threadpool.h>

#include <mutex>

namespace orv::vek::rest {

void initialize_http_thread_pool(std::size_t threads)
{
    static std::once_flag once;
    // The exception is caught inside the callable, so call_once counts a failed attempt as done
    // and later calls neither retry nor log again.
    std::call_once(once, [threads] {
        try {
            crossplat::threadpool::initialize_with_threads(threads);
        } catch (const std::exception& e) {
            FRAMEWORK_LOG(framework::logging::channel_core, framework::logging::warning,
                          "The HTTP thread pool was started before it could be sized to " << threads
                                                                                          << " threads");
        }
    });
}

}  // namespace orv::vek::rest
