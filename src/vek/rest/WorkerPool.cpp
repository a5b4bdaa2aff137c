/*
 * Runs submitted tasks on detached threads that are started on demand and take work from one
 * queue. trySubmit queues a task and wakes or starts a thread, run takes tasks until the pool
 * stops or the thread is surplus, and BlockingWait raises the thread bound while a task waits. All
 * of them meet in State, whose mutex guards the queue and the counters. Each thread shares
 * ownership of State, so it outlives the WorkerPool when a thread is still finishing.
 */
#include "vek/rest/WorkerPool.hpp"

#include "framework/logging/Log.hpp"
#include "vek/rest/FrontLimits.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace orv::vek::rest {

namespace logging = framework::logging;

struct WorkerPool::State : std::enable_shared_from_this<State> {
    State(std::size_t threads, std::size_t queued, std::size_t standby)
        : maxThreads(threads), maxQueued(queued), maxStandby(standby)
    {
    }

    const std::size_t maxThreads;
    const std::size_t maxQueued;
    const std::size_t maxStandby;

    std::mutex mutex;
    std::condition_variable workArrived;
    std::condition_variable threadEnded;
    std::deque<std::function<void()>> queue;
    // `threads` counts those started and not yet ended, `idle` those of them asleep in run, and
    // `waiting` the live BlockingWait objects.
    std::size_t threads = 0;
    std::size_t idle = 0;
    std::size_t waiting = 0;
    bool stopping = false;

    // Threads allowed now: the bound, and one more for each thread waiting in a BlockingWait.
    std::size_t allowedThreads() const { return maxThreads + std::min(waiting, maxStandby); }

    // Starts a thread when queued work finds no idle one; the caller holds the lock.
    void startThreadIfNeeded()
    {
        // Idle threads are compared with the queue length because a notified thread counts as idle
        // until it wakes: with one idle and two tasks queued, a second thread is needed.
        if (queue.size() <= idle || threads >= allowedThreads()) {
            return;
        }
        try {
            std::thread(&State::run, shared_from_this()).detach();
            // The new thread blocks on the mutex the caller holds, so it is counted before it can
            // reach its own decrement. If the start throws, the count stays right.
            ++threads;
        } catch (const std::system_error& e) {
            // The running threads take the queue over.
            FRAMEWORK_LOG(logging::channel_core, logging::warning, "Cannot start a handler thread: " << e.what());
        }
    }

    void run()
    {
        thread_pool() = shared_from_this();
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            while (queue.empty() && !stopping) {
                if (threads > allowedThreads()) {
                    // A thread that stood in for a waiting one is no longer needed.
                    break;
                }
                ++idle;
                workArrived.wait(lock);
                --idle;
            }
            // Reached with an empty queue only when stopping or surplus; queued tasks are
            // therefore run before a thread ends.
            if (queue.empty()) {
                break;
            }
            std::function<void()> task = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            runTask(task);
            // Destroys what the task captured while the lock is free, as those destructors may
            // take time or use the pool themselves.
            task = nullptr;
            lock.lock();
        }
        --threads;
        threadEnded.notify_all();
        lock.unlock();
        thread_pool().reset();
    }

    static void runTask(const std::function<void()>& task) noexcept
    {
        // An exception leaving a thread's function would end the process.
        try {
            task();
        } catch (const std::exception& e) {
            FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::error, e);
        } catch (...) {
            FRAMEWORK_LOG(logging::channel_core, logging::error, "A request handler ended with an unknown exception");
        }
    }

    // The pool whose thread this is.
    static std::shared_ptr<State>& thread_pool()
    {
        thread_local std::shared_ptr<State> pool;
        return pool;
    }
};

WorkerPool::WorkerPool(std::size_t threads, std::size_t queued, std::size_t standby)
    : state_(std::make_shared<State>(std::max<std::size_t>(threads, 1), queued, standby))
{
}

WorkerPool::~WorkerPool()
{
    std::unique_lock<std::mutex> lock(state_->mutex);
    // Set under the lock, so a thread between its check and its wait cannot miss the wake-up. A
    // pool must not be destroyed from one of its own threads, whose count would never drop.
    state_->stopping = true;
    state_->workArrived.notify_all();
    state_->threadEnded.wait(lock, [this] { return state_->threads == 0; });
}

bool WorkerPool::trySubmit(std::function<void()> task)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    const std::size_t busy = state_->threads - state_->idle;
    // The queue bound applies only once the allowed threads are busy. With 4 threads and 2 places,
    // 4 running and 2 queued tasks make the next one refused.
    if (state_->stopping || (busy >= state_->allowedThreads() && state_->queue.size() >= state_->maxQueued)) {
        return false;
    }
    state_->queue.push_back(std::move(task));
    if (state_->idle > 0) {
        state_->workArrived.notify_one();
    }
    state_->startThreadIfNeeded();
    return true;
}

WorkerPool& WorkerPool::handlers()
{
    // Never destroyed: a handler stuck in a card call must not hold up the end of the process.
    static WorkerPool* const pool = new WorkerPool(handler_threads, queued_requests, standby_threads);
    return *pool;
}

BlockingWait::BlockingWait() : pool_(WorkerPool::State::thread_pool())
{
    if (pool_) {
        std::lock_guard<std::mutex> lock(pool_->mutex);
        // Counted first, because the raised bound is what allows the extra thread to start.
        ++pool_->waiting;
        pool_->startThreadIfNeeded();
    }
}

BlockingWait::~BlockingWait()
{
    if (pool_) {
        std::lock_guard<std::mutex> lock(pool_->mutex);
        // Wakes no one: a surplus thread notices the lower bound when it next finds the queue
        // empty.
        --pool_->waiting;
    }
}

}  // namespace orv::vek::rest
