#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace orv::vek::rest {

// The threads that run request handlers, which block on card I/O and dialogs for as long as
// those take. Threads start when work arrives, up to a bound; beyond them a bounded queue waits;
// beyond the queue work is refused, so the caller can answer 503.
class WorkerPool {
public:
    WorkerPool(std::size_t threads, std::size_t queued, std::size_t standby);
    // Waits for the queued work and the running threads to end.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs `task` on a thread of the pool; false when every thread is busy and the queue is
    // full. A task's exception is logged and dropped.
    bool trySubmit(std::function<void()> task);

    // The pool of the process's request handlers; it lives until the process ends.
    static WorkerPool& handlers();

    struct State;

private:
    std::shared_ptr<State> state_;
};

// Held by a handler while it waits on another request of this process (a forward to its own
// listeners, an answer that only another request brings): meanwhile the pool may run one more
// thread in its place, so the request it waits for is never stuck behind it. Does nothing on a
// thread of no pool.
class BlockingWait {
public:
    BlockingWait();
    ~BlockingWait();
    BlockingWait(const BlockingWait&) = delete;
    BlockingWait& operator=(const BlockingWait&) = delete;

private:
    std::shared_ptr<WorkerPool::State> pool_;
};

}  // namespace orv::vek::rest
