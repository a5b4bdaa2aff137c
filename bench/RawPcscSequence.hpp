#pragma once

#include "TlsLoad.hpp"

#include "framework/memory/ByteBuffer.hpp"

#include <string>

namespace orv::bench {

// The reader that holds the card, and the card's ATR.
struct RawPcscCard {
    std::string reader;
    framework::memory::ByteBuffer atr;
};

// The PC/SC calls a minimal client makes for what GET /v2/card-readers answers, straight on
// pcsc-lite: establish a context, list the readers, connect to the card (shared, T0|T1), read its
// status and ATR, disconnect, release. `runs` sequences in all, shared by `clients` client
// processes that start together; a run that fails, misses the reader or reads another ATR is an
// error. Processes, not threads: pcsc-lite's client library (1.9.9) crashes in SCardDisconnect
// when threads of one process, each with its own context, connect and disconnect at once. The
// figures are those of drive(): runs as requests, per-run latencies, the rate of all clients.
// Call it while no other thread of the process is inside pcsc-lite (the clients are forked).
LoadFigures run_raw_pcsc_sequence(const RawPcscCard& card, int clients, int runs);

}  // namespace orv::bench
