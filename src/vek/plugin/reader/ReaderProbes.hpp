#pragma once

#include "readerapi/core/ReaderState.hpp"
#include "vek/plugin/reader/CoalescedCall.hpp"
#include "vek/plugin/reader/SmartcardList.hpp"
#include "vek/plugin/reader/data/ReaderInfo.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orv::vek::reader {

// How long a request waits for a reader's record. A reader whose probe has not ended by then is
// stuck: it is listed without its card, and a request for it alone answers "Card reader error".
constexpr std::chrono::milliseconds reader_answer_bound{2000};

// One reader's record as a survey found it.
struct ProbedReader {
    enum class Outcome { read, unreadable, stuck };
    Outcome outcome = Outcome::unreadable;
    // read: the record of make_reader_info; stuck: the reader without its card; unreadable: empty.
    ReaderInfo info;
};

// The listed readers and the state pcscd reports for each (none when it could not say).
struct ReaderSnapshot {
    std::vector<std::string> names;
    std::vector<std::optional<readerapi::ReaderState>> states;
};

// The records of the card readers, each probed (make_reader_info_optional) on a thread of its
// reader's own, so that a reader whose calls do not return holds up only itself. A survey waits
// for a probe that starts after it was asked, never for an earlier result: requests that arrive
// while a reader is being probed share its next probe. A reader whose state has not changed
// since its last probe (the same flags, insertion count and ATR) answers that probe's record at
// once. Nothing else waits on the caller's thread: the answer comes through a callback, so
// requests for a stuck reader take no worker threads.
class ReaderProbes {
public:
    using Done = std::function<void(std::vector<ProbedReader>)>;

    explicit ReaderProbes(SmartcardList list, std::chrono::milliseconds bound = reader_answer_bound);
    ~ReaderProbes();
    ReaderProbes(const ReaderProbes&) = delete;
    ReaderProbes& operator=(const ReaderProbes&) = delete;

    // The listing and the readers' states, taken after this call began; one taking serves every
    // caller that asks while it is under way. Raises when the reader library cannot list.
    ReaderSnapshot snapshot();

    // Calls done once, with the records in the order of the snapshot's names: each reader as its
    // state shows it or probed afresh, a reader still busy at the bound (or busy longer than the
    // bound already) as stuck. done runs on a probe thread, the deadline thread or this one.
    void survey(const ReaderSnapshot& readers, Done done);

    // Ends the probe threads of readers no longer listed, once they are idle.
    void keepOnly(const std::vector<std::string>& names);

private:
    class Prober;
    class Survey;
    class Deadlines;

    std::shared_ptr<Prober> proberOf(const std::string& name);

    const std::shared_ptr<const SmartcardList> list_;
    const std::chrono::milliseconds bound_;
    CoalescedCall<ReaderSnapshot> snapshots_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Prober>> probers_;
    std::unique_ptr<Deadlines> deadlines_;
};

}  // namespace orv::vek::reader
