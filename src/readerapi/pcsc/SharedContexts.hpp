#pragma once

#include <winscard.h>

#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

namespace readerapi::pcsc {

// Long-lived contexts for the calls that need no connection and do not wait (listings, status
// checks with time-out 0), kept across calls instead of a new context each time. A call takes
// an idle context or establishes one. A context that its pcscd left (stopped, or restarted since)
// is dropped with every idle one, which that pcscd left too, and the call is made once more on a
// new context, so a restarted pcscd serves the next call.
template <class Context>
class SharedContexts {
public:
    // The idle contexts kept; more at once are established for the call and released after it.
    static constexpr std::size_t kept = 8;

    // call(Context&) on a context no other call uses meanwhile.
    template <class Call>
    static auto use(Call&& call) -> decltype(call(std::declval<Context&>()))
    {
        for (int attempt = 0;; ++attempt) {
            std::unique_ptr<Context> context = take();
            const bool retry = attempt == 0;
            try {
                if constexpr (std::is_void_v<decltype(call(*context))>) {
                    call(*context);
                    if (!settle(std::move(context), retry)) {
                        return;
                    }
                } else {
                    auto result = call(*context);
                    if (!settle(std::move(context), retry)) {
                        return result;
                    }
                }
            } catch (...) {
                if (!settle(std::move(context), retry)) {
                    throw;
                }
            }
        }
    }

    // Releases the idle contexts and the pool, for a library that is unloaded while the
    // process and its pcsc-lite go on; no call may follow.
    static void release() noexcept
    {
        Pool*& instance = poolPointer();
        delete instance;
        instance = nullptr;
    }

private:
    struct Pool {
        std::mutex mutex;
        std::vector<std::unique_ptr<Context>> idle;
    };

    static Pool*& poolPointer()
    {
        // Left to the end of the process unless released: releasing contexts after pcsc-lite's
        // own exit handling could touch a library already cleaned up.
        static Pool* instance = new Pool;
        return instance;
    }

    static Pool& pool() { return *poolPointer(); }

    static std::unique_ptr<Context> take()
    {
        {
            Pool& p = pool();
            const std::lock_guard<std::mutex> lock(p.mutex);
            if (!p.idle.empty()) {
                auto context = std::move(p.idle.back());
                p.idle.pop_back();
                return context;
            }
        }
        return std::make_unique<Context>(SCARD_SCOPE_USER);
    }

    // Keeps a sound context; true when the call is to be made again on a new one.
    static bool settle(std::unique_ptr<Context> context, bool mayRetry)
    {
        if (!context) {
            return false;
        }
        Pool& p = pool();
        std::unique_lock<std::mutex> lock(p.mutex);
        if (context->lost()) {
            auto stale = std::move(p.idle);
            p.idle.clear();
            lock.unlock();
            return mayRetry;
        }
        if (p.idle.size() < kept) {
            p.idle.push_back(std::move(context));
        }
        return false;
    }
};

}  // namespace readerapi::pcsc
