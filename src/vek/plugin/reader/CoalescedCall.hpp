#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace orv::vek::reader {

// One call made for many callers: a caller gets the result of a run that started after it
// asked, never an earlier one, and callers that ask while a run is under way share the next
// run. For calls that answer promptly (they wait on no card); a caller waits for at most two runs.
template <class T>
class CoalescedCall {
public:
    explicit CoalescedCall(std::function<T()> call) : call_(std::move(call)) {}

    T get()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const std::uint64_t wanted = started_ + 1;
        for (;;) {
            if (finished_ >= wanted) {
                if (failure_) {
                    std::rethrow_exception(failure_);
                }
                return *result_;
            }
            if (!running_) {
                running_ = true;
                ++started_;
                lock.unlock();
                std::shared_ptr<const T> result;
                std::exception_ptr failure;
                try {
                    result = std::make_shared<const T>(call_());
                } catch (...) {
                    failure = std::current_exception();
                }
                lock.lock();
                result_ = std::move(result);
                failure_ = failure;
                finished_ = started_;
                running_ = false;
                finishedRun_.notify_all();
                continue;
            }
            finishedRun_.wait(lock);
        }
    }

private:
    const std::function<T()> call_;
    std::mutex mutex_;
    std::condition_variable finishedRun_;
    std::uint64_t started_ = 0;
    std::uint64_t finished_ = 0;
    bool running_ = false;
    std::shared_ptr<const T> result_;
    std::exception_ptr failure_;
};

}  // namespace orv::vek::reader
