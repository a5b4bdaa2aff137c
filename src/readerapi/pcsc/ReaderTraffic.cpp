/*
 * Decides which calls may be on a reader together, from counters guarded by one mutex. enter()
 * tests allowed(), waits on the condition variable if it must, records the use and returns a Pass.
 * Ending the Pass runs leave(), which takes the record back and wakes the waiters to test again.
 */
#include "readerapi/pcsc/ReaderTraffic.hpp"

namespace readerapi::pcsc {

ReaderTraffic::Pass& ReaderTraffic::Pass::operator=(Pass&& other) noexcept
{
    if (this != &other) {
        // Gives back the place held so far; otherwise its record would stay and keep connects out.
        release();
        traffic_ = other.traffic_;
        use_ = other.use_;
        other.traffic_ = nullptr;
    }
    return *this;
}

void ReaderTraffic::Pass::release() noexcept
{
    if (traffic_ != nullptr) {
        traffic_->leave(use_);
        traffic_ = nullptr;
    }
}

bool ReaderTraffic::allowed(Use use) const
{
    switch (use) {
    case Use::connect:
        return !connecting_ && commands_ == 0 && transactions_ == 0;
    case Use::direct_connect:
        // pcscd holds a direct connect only for a transaction.
        return !connecting_ && transactions_ == 0;
    case Use::command:
    case Use::transaction:
        // With a connect waiting, a new command is held back while transactions_ is 0 but passes
        // while it is 1, so the transaction's own commands can run and let it end.
        return !connecting_ && (connectsWaiting_ == 0 || transactions_ > 0);
    }
    return false;
}

ReaderTraffic::Pass ReaderTraffic::enter(Use use)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!allowed(use)) {
        if (waiting_ >= max_reader_waiters) {
            return {};
        }
        const bool connect = use == Use::connect || use == Use::direct_connect;
        ++waiting_;
        connectsWaiting_ += connect ? 1 : 0;
        const bool entered = changed_.wait_for(lock, reader_wait_bound, [&] { return allowed(use); });
        connectsWaiting_ -= connect ? 1 : 0;
        --waiting_;
        // Needed after a time-out too: connectsWaiting_ has dropped without a leave() to wake
        // anyone. After a successful wait the mutex stays held until connecting_ is set, so woken
        // commands go on waiting.
        if (connect) {
            // Commands held back for this connect may go now.
            changed_.notify_all();
        }
        if (!entered) {
            return {};
        }
    }
    switch (use) {
    case Use::connect:
    case Use::direct_connect:
        connecting_ = true;
        break;
    case Use::command:
        ++commands_;
        break;
    case Use::transaction:
        ++transactions_;
        break;
    }
    return Pass(this, use);
}

int ReaderTraffic::waiters()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return waiting_;
}

void ReaderTraffic::leave(Use use) noexcept
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        switch (use) {
        case Use::connect:
        case Use::direct_connect:
            connecting_ = false;
            break;
        case Use::command:
            --commands_;
            break;
        case Use::transaction:
            --transactions_;
            break;
        }
    }
    // Wakes all, since the waiters wait for different conditions and a single one woken might
    // still not be allowed. The mutex is already free for them.
    changed_.notify_all();
}

}  // namespace readerapi::pcsc
