#pragma once

#include <cstddef>

namespace orv::vek::rest {

// Threads of the HTTP library's pool. Handlers run on these threads and block on card I/O and
// dialogs, so the pool holds well more than the number of requests the service must serve at
// once (the library's own default is 40).
constexpr std::size_t default_http_threads = 256;

// Sizes the HTTP library's shared pool; the first call of the process decides, later calls do
// nothing. Must run before the first HTTP listener, client or task; a pool the library has
// already started keeps its size (a warning is logged).
void initialize_http_thread_pool(std::size_t threads = default_http_threads);

}  // namespace orv::vek::rest
