#pragma once

#include <chrono>
#include <cstddef>

namespace orv::vek::rest {

// Bounds of the HTTPS front. The configuration's `timeout` bounds an idle keep-alive connection,
// a stalled body and a stalled write; the others are fixed here.

// Larger header blocks are answered 431.
constexpr std::size_t max_header_bytes = 64 * 1024;
// Larger bodies are answered 413 unless a listener asks for more.
constexpr std::size_t default_max_body_bytes = 16 * 1024 * 1024;
// From the TCP connection to the end of the TLS handshake.
constexpr std::chrono::seconds handshake_timeout{10};
// From the first byte of a request to the end of its header block.
constexpr std::chrono::seconds header_timeout{10};
// Connections a port holds at most, also bounded by the descriptor limit less a reserve for the
// rest of the process; a connection beyond is closed as soon as it is accepted.
constexpr std::size_t max_connections_per_port = 4096;
constexpr std::size_t reserved_descriptors = 128;
// Accept errors such as EMFILE are retried after a pause that doubles up to the longest.
constexpr std::chrono::milliseconds accept_backoff_first{50};
constexpr std::chrono::milliseconds accept_backoff_longest{1000};
// Threads that run handlers, and requests that wait for one; beyond both the answer is 503.
constexpr std::size_t handler_threads = 64;
constexpr std::size_t queued_requests = 1024;
// Threads that may stand in for handlers waiting on another request of this process.
constexpr std::size_t standby_threads = 192;
// How long a closing listener or a stopping service lets running handlers finish.
constexpr std::chrono::seconds drain_timeout{5};
// A streamed body is read from the network only while less than this waits for its reader.
constexpr std::size_t streamed_body_buffer_bytes = 4 * 1024 * 1024;

}  // namespace orv::vek::rest
