#include "vek/plugin/reader/ReaderProbes.hpp"

#include "framework/logging/Log.hpp"
#include "readerapi/core/CardReaderFactory.hpp"
#include "vek/plugin/reader/ReaderPluginUtils.hpp"
#include "vek/reader/ReaderId.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <optional>
#include <thread>
#include <utility>

namespace orv::vek::reader {
namespace {

using Clock = std::chrono::steady_clock;
using framework::logging::channel_core;

bool same_state(const readerapi::ReaderState& one, const readerapi::ReaderState& other)
{
    return one.stateWord == other.stateWord && one.atr == other.atr;
}

ReaderSnapshot take_snapshot()
{
    ReaderSnapshot snapshot;
    snapshot.names = readerapi::CardReaderFactory::listCardReaders();
    for (const auto& name : snapshot.names) {
        try {
            snapshot.states.emplace_back(readerapi::CardReaderFactory::createCardReader(name).getState());
        } catch (const std::exception& e) {
            // The reader's probe meets the failure again and answers it.
            FRAMEWORK_LOG_EXCEPTION(channel_core, framework::logging::debug, e);
            snapshot.states.emplace_back();
        }
    }
    return snapshot;
}

}  // namespace

// The records of one request: filled by the probers, answered when the last one is in or at the
// deadline, whichever comes first, and only once.
class ReaderProbes::Survey {
public:
    Survey(std::size_t size, Done done) : slots_(size), fallbacks_(size), pending_(size), done_(std::move(done)) {}

    void setFallback(std::size_t slot, ProbedReader stuck)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        fallbacks_[slot] = std::move(stuck);
    }

    void fill(std::size_t slot, const ProbedReader& record)
    {
        Done done;
        std::vector<ProbedReader> records;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!done_ || slots_[slot]) {
                return;
            }
            slots_[slot] = record;
            if (--pending_ > 0) {
                return;
            }
            records = takeRecords();
            done = std::exchange(done_, nullptr);
        }
        answer(done, std::move(records));
    }

    // Answers now, with the readers not yet in as stuck.
    void expire()
    {
        Done done;
        std::vector<ProbedReader> records;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!done_) {
                return;
            }
            for (std::size_t i = 0; i < slots_.size(); ++i) {
                if (!slots_[i]) {
                    slots_[i] = fallbacks_[i];
                }
            }
            records = takeRecords();
            done = std::exchange(done_, nullptr);
        }
        answer(done, std::move(records));
    }

private:
    std::vector<ProbedReader> takeRecords()
    {
        std::vector<ProbedReader> records;
        records.reserve(slots_.size());
        for (auto& slot : slots_) {
            records.push_back(std::move(*slot));
        }
        return records;
    }

    static void answer(const Done& done, std::vector<ProbedReader> records) noexcept
    {
        try {
            done(std::move(records));
        } catch (const std::exception& e) {
            FRAMEWORK_LOG_EXCEPTION(channel_core, framework::logging::error, e);
        } catch (...) {
            FRAMEWORK_LOG(channel_core, framework::logging::error, "A reader survey's answer failed");
        }
    }

    std::mutex mutex_;
    std::vector<std::optional<ProbedReader>> slots_;
    std::vector<ProbedReader> fallbacks_;
    std::size_t pending_;
    Done done_;
};

// One reader's probe thread. Probes are numbered: a survey asks for the probe after the one
// running (or the next one when idle), and every survey asking meanwhile shares it.
class ReaderProbes::Prober : public std::enable_shared_from_this<Prober> {
public:
    Prober(std::string name, std::shared_ptr<const SmartcardList> list, std::chrono::milliseconds bound)
        : name_(std::move(name)), list_(std::move(list)), bound_(bound)
    {
    }

    // The thread keeps the prober alive until it is retired and idle.
    void start()
    {
        std::thread([self = shared_from_this()] { self->run(); }).detach();
    }

    // The answer for the survey's slot when there is one at once: the stuck record when the
    // probe has run for the bound already, the last probe's record when the reader's state has
    // not changed since. Otherwise the slot waits for the next probe.
    std::optional<ProbedReader> ask(const std::shared_ptr<Survey>& survey, std::size_t slot,
                                    const std::optional<readerapi::ReaderState>& state)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        survey->setFallback(slot, stuckRecord());
        if (running_) {
            if (Clock::now() - runningSince_ >= bound_) {
                return stuckRecord();
            }
        } else if (state && lastRecord_ && same_state(*state, lastState_)) {
            return lastRecord_;
        }
        const std::uint64_t next = started_ + 1;
        if (requested_ < next) {
            requested_ = next;
            requestedAt_ = Clock::now();
        }
        waiters_.push_back({next, survey, slot});
        wake_.notify_one();
        return std::nullopt;
    }

    void retire()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        retired_ = true;
        wake_.notify_one();
    }

private:
    struct Waiter {
        std::uint64_t probe;
        std::shared_ptr<Survey> survey;
        std::size_t slot;
    };

    // With the lock held: the reader without its card, with the PIN pad it last showed.
    ProbedReader stuckRecord() const
    {
        ProbedReader stuck;
        stuck.outcome = ProbedReader::Outcome::stuck;
        stuck.info = ReaderInfo{lastPinpad_, make_reader_id(name_), name_, std::nullopt};
        return stuck;
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return requested_ > started_ || retired_; });
            if (requested_ <= started_) {
                return;
            }
            started_ = requested_;
            running_ = true;
            // Counted from the first request for this probe, as that request's deadline is.
            runningSince_ = requestedAt_;
            lock.unlock();
            const ProbedReader record = probe(lock);
            running_ = false;
            if (record.outcome == ProbedReader::Outcome::read) {
                lastPinpad_ = record.info.pinpad;
            }
            std::vector<Waiter> served;
            std::vector<Waiter> later;
            for (auto& waiter : waiters_) {
                (waiter.probe <= started_ ? served : later).push_back(std::move(waiter));
            }
            waiters_ = std::move(later);
            lock.unlock();
            for (const auto& waiter : served) {
                waiter.survey->fill(waiter.slot, record);
            }
            lock.lock();
        }
    }

    // Called with the lock released, returns with it held. While pcscd reports the reader as it
    // was at the last probe the record is the same, and the probe ends there.
    ProbedReader probe(std::unique_lock<std::mutex>& lock)
    {
        std::optional<readerapi::ReaderState> state;
        try {
            if (!reader_) {
                reader_.emplace(readerapi::CardReaderFactory::createCardReader(name_));
            }
            state = reader_->getState();
            lock.lock();
            if (lastRecord_ && same_state(*state, lastState_)) {
                return *lastRecord_;
            }
            lastRecord_.reset();
            lock.unlock();
        } catch (const std::exception& e) {
            if (!lock.owns_lock()) {
                lock.lock();
            }
            lastRecord_.reset();
            lock.unlock();
            FRAMEWORK_LOG_EXCEPTION(channel_core, framework::logging::debug, e);
            reader_.reset();
            state.reset();
        }
        ProbedReader record;
        try {
            if (auto info = make_reader_info_optional(reader_ ? &*reader_ : nullptr, name_, *list_)) {
                record.outcome = ProbedReader::Outcome::read;
                record.info = std::move(*info);
            }
        } catch (...) {
            // make_reader_info_optional answers every standard failure itself.
        }
        lock.lock();
        if (state) {
            lastState_ = std::move(*state);
            lastRecord_ = record;
        }
        return record;
    }

    const std::string name_;
    const std::shared_ptr<const SmartcardList> list_;
    const std::chrono::milliseconds bound_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::uint64_t requested_ = 0;
    std::uint64_t started_ = 0;
    bool running_ = false;
    Clock::time_point requestedAt_;
    Clock::time_point runningSince_;
    bool lastPinpad_ = false;
    bool retired_ = false;
    std::vector<Waiter> waiters_;
    // The probe thread's own.
    std::optional<readerapi::CardReader> reader_;
    // The state before the last probe and its record, while the reader looked the same.
    readerapi::ReaderState lastState_;
    std::optional<ProbedReader> lastRecord_;
};

// Answers the surveys whose readers are not all in at the bound. The bound is the same for every
// survey, so their deadlines come in the order they were added.
class ReaderProbes::Deadlines {
public:
    Deadlines() : thread_([this] { run(); }) {}

    // The surveys still open are answered now.
    ~Deadlines()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_one();
        thread_.join();
        for (auto& entry : queue_) {
            if (auto survey = entry.survey.lock()) {
                survey->expire();
            }
        }
    }

    void add(Clock::time_point at, const std::shared_ptr<Survey>& survey)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back({at, survey});
        }
        changed_.notify_one();
    }

private:
    struct Entry {
        Clock::time_point at;
        std::weak_ptr<Survey> survey;
    };

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stopping_) {
            if (queue_.empty()) {
                changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                continue;
            }
            const auto at = queue_.front().at;
            if (Clock::now() < at) {
                changed_.wait_until(lock, at, [this] { return stopping_; });
                continue;
            }
            auto survey = queue_.front().survey.lock();
            queue_.pop_front();
            lock.unlock();
            if (survey) {
                survey->expire();
            }
            survey.reset();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Entry> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

ReaderProbes::ReaderProbes(SmartcardList list, std::chrono::milliseconds bound)
    : list_(std::make_shared<const SmartcardList>(std::move(list))),
      bound_(bound),
      snapshots_(take_snapshot),
      deadlines_(std::make_unique<Deadlines>())
{
}

ReaderProbes::~ReaderProbes()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [name, prober] : probers_) {
            prober->retire();
        }
    }
    deadlines_.reset();
}

std::shared_ptr<ReaderProbes::Prober> ReaderProbes::proberOf(const std::string& name)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    auto& prober = probers_[name];
    if (!prober) {
        prober = std::make_shared<Prober>(name, list_, bound_);
        prober->start();
    }
    return prober;
}

ReaderSnapshot ReaderProbes::snapshot()
{
    return snapshots_.get();
}

void ReaderProbes::survey(const ReaderSnapshot& readers, Done done)
{
    const auto deadline = Clock::now() + bound_;
    const std::size_t count = readers.names.size();
    auto survey = std::make_shared<Survey>(count, std::move(done));
    bool allIn = true;
    for (std::size_t slot = 0; slot < count; ++slot) {
        const auto prober = proberOf(readers.names[slot]);
        const auto state = slot < readers.states.size() ? readers.states[slot] : std::nullopt;
        if (auto answer = prober->ask(survey, slot, state)) {
            survey->fill(slot, *answer);
        } else {
            allIn = false;
        }
    }
    if (allIn) {
        survey->expire();
        return;
    }
    deadlines_->add(deadline, survey);
}

void ReaderProbes::keepOnly(const std::vector<std::string>& names)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = probers_.begin(); it != probers_.end();) {
        if (std::find(names.begin(), names.end(), it->first) == names.end()) {
            it->second->retire();
            it = probers_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace orv::vek::reader
