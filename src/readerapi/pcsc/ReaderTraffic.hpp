#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// What liborv-pcsc-locks.so exports; everything else in it stays hidden.
#define ORV_PCSC_LOCKS_API __attribute__((visibility("default")))

namespace readerapi::pcsc {

// How long a call waits for this process's other calls on the same reader, and how many may
// wait at once (half the service's handler threads, so that one reader cannot take them all);
// past either the call raises "The card reader is busy." (SCARD_E_TIMEOUT).
constexpr std::chrono::milliseconds reader_wait_bound{2000};
constexpr int max_reader_waiters = 32;

// This process's calls on one reader that pcscd makes a connect wait for. pcscd holds a connect
// (other than a direct one) while a command runs on the reader, and every connect while a
// transaction is held there; waiting inside SCardConnect would hold
// ClientLibraryLocks::contextLists() and so every connect of the process. A connect first waits
// here, outside that lock, until the reader is quiet, and commands and transactions wait for a
// connect in progress, and for a waiting one unless a transaction is held (a connect waits for
// that to end anyway), so that a stream of commands cannot keep a connect out. Passes may end on
// any thread.
class ORV_PCSC_LOCKS_API ReaderTraffic {
public:
    enum class Use { connect, direct_connect, command, transaction };

    // One call's (or one transaction's) place on the reader; empty when it could not enter.
    class Pass {
    public:
        Pass() = default;
        Pass(Pass&& other) noexcept : traffic_(other.traffic_), use_(other.use_) { other.traffic_ = nullptr; }
        Pass& operator=(Pass&& other) noexcept;
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        ~Pass() { release(); }

        explicit operator bool() const { return traffic_ != nullptr; }
        void release() noexcept;

    private:
        friend class ReaderTraffic;
        Pass(ReaderTraffic* traffic, Use use) : traffic_(traffic), use_(use) {}

        ReaderTraffic* traffic_ = nullptr;
        Use use_ = Use::command;
    };

    // Waits up to reader_wait_bound for the use to be allowed.
    Pass enter(Use use);

    // The calls waiting now.
    int waiters();

private:
    bool allowed(Use use) const;
    void leave(Use use) noexcept;

    std::mutex mutex_;
    std::condition_variable changed_;
    int commands_ = 0;
    int transactions_ = 0;
    bool connecting_ = false;
    int connectsWaiting_ = 0;
    int waiting_ = 0;
};

}  // namespace readerapi::pcsc
