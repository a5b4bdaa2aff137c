#pragma once

#include <boost/asio/io_context.hpp>

namespace orv::vek::rest::detail {

// The I/O threads of every HTTPS port of the process: a few, started on first use and kept until
// the process ends, each running an I/O context of its own. They run the TLS, parsing and writing
// of every connection and the handlers that never block; nothing on them may wait on a card, a
// dialog or the network.
//
// The contexts are handed out in turn. A connection stays on one thread: its steps never hand
// over between threads, which on a shared context costs a wake-up per TLS record.
boost::asio::io_context& next_io_context();

// Whether the calling thread is one of them.
bool on_io_thread() noexcept;

}  // namespace orv::vek::rest::detail
