#pragma once

#include <boost/asio/io_context.hpp>

namespace orv::vek::rest::detail {

// The I/O threads of every HTTPS port of the process: a few, started on first use and kept until
// the process ends. They run the TLS, parsing and writing of every connection and the handlers
// that never block; nothing on them may wait on a card, a dialog or the network.
boost::asio::io_context& io_threads();

// Whether the calling thread is one of them.
bool on_io_thread() noexcept;

}  // namespace orv::vek::rest::detail
