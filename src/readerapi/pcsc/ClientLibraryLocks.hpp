#pragma once

#include "readerapi/pcsc/ReaderTraffic.hpp"

#include <memory>
#include <mutex>
#include <string>

namespace readerapi::pcsc {

// The serialisation that pcsc-lite 1.9.9's client library needs from the process, kept in one
// place for every user of the library in the process.
//
// The library guards its global list of contexts and each context's list of connections only
// in part: SCardConnect appends to its context's connection list without the library's
// process-wide lock, while every call on a connection looks the connection up under that lock
// by walking the contexts in establishment order (so it reads the connection lists of all
// contexts established before its own), and SCardDisconnect walks and edits the lists with no
// process-wide lock at all. The library's global reader-state array is rewritten by
// SCardListReaders, SCardStatus and SCardGetStatusChange under the calling context's lock only.
//
// Hence the rules this component carries:
// - every connection has a context of its own, established and connected under contextLists():
//   the new context is the last one with connections, so no lookup in flight reaches its
//   connection list while SCardConnect appends to it. Contexts that never get a connection
//   (listings, status waits) are established without it: no call on them walks a connection
//   list. pcscd holds an SCardConnect while a command or a transaction runs on that reader, so a
//   connect first waits, outside contextLists(), for this process's commands and transactions on
//   the reader (readerTraffic(), bounded). A connect to a reader that another process uses
//   can still wait inside: callers that only look (the reader listing) connect directly or not at
//   all to a reader in use, and a direct connect waits for transactions only;
// - a connection ends by SCardReleaseContext of its context (the library frees it under its own
//   lock), never by SCardDisconnect; a connection's other calls take no lock of other readers;
// - readerStates() is held around SCardListReaders, SCardStatus and the status checks that do
//   not wait; a status wait with a time-out cannot hold it, so its copy of the array (bounded,
//   fixed-size records) may overlap another one;
// - at most one call per context is in the library, through the context's CallGate taken before
//   the call: a second call would wait inside the library holding its process-wide lock and so
//   stop every SCard* call of the process. SCardCancel is the one call that may overlap.
struct ORV_PCSC_LOCKS_API ClientLibraryLocks {
    static std::unique_lock<std::mutex> contextLists();
    static std::unique_lock<std::mutex> readerStates();
    // The process's calls on the reader that a connect to it waits for. Lives as long as the
    // process.
    static ReaderTraffic& readerTraffic(const std::string& readerName);
};

// One call at a time on one context (and its connection). Movable with its owner.
class CallGate {
public:
    std::unique_lock<std::mutex> enter() const { return std::unique_lock<std::mutex>(*mutex_); }

private:
    std::unique_ptr<std::mutex> mutex_ = std::make_unique<std::mutex>();
};

}  // namespace readerapi::pcsc
