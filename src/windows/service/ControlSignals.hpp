#pragma once

#include <signal.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace windows::service {

// What the control signals have asked for since they were taken over, as counts, so that a
// reader sees what came since it last looked. A pause or a continue replaces the one before it:
// only the latest is kept.
struct ControlRequests {
    std::uint64_t stops = 0;
    std::uint64_t pausesAndContinues = 0;
    // control_pause or control_continue; 0 before the first.
    std::uint32_t latestPauseOrContinue = 0;
    std::uint64_t parameterChanges = 0;

    bool operator==(const ControlRequests& other) const noexcept
    {
        return stops == other.stops && pausesAndContinues == other.pausesAndContinues &&
               parameterChanges == other.parameterChanges;
    }
    bool operator!=(const ControlRequests& other) const noexcept { return !(*this == other); }
};

// Takes the control signals over for its lifetime: SIGTERM and SIGINT stop, SIGUSR1 pauses,
// SIGUSR2 continues, SIGHUP asks for a parameter change.
//
// Signals that are pending together are taken by number, not in the order they were sent, and a
// handler that another signal interrupts finishes last; so signals sent one after the other could
// be seen the other way round. Here they are blocked in the thread that makes this object (and so
// in every thread started from it afterwards) and one receiver thread takes them one at a time,
// recording each at once, also while the service is busy with an earlier one. Two signals sent so
// close together that both are pending before the receiver wakes cannot be ordered by anyone;
// they are taken in the order of their numbers (a pause before a continue).
class ControlSignals {
public:
    // To be made before the calling thread starts the threads of the service. Raises
    // WindowsServiceException "Failed to start the service dispatcher." when the signals cannot
    // be taken over. `name` is the service's, for the log.
    explicit ControlSignals(std::string name);
    // On the thread that made it: control signals that came after the receiver ended are dropped,
    // and the signals' previous handling comes back.
    ~ControlSignals();

    ControlSignals(const ControlSignals&) = delete;
    ControlSignals& operator=(const ControlSignals&) = delete;

    // Waits until the requests differ from `seen`, or until endWaits, and returns them.
    ControlRequests wait(const ControlRequests& seen);

    // Ends every wait, this one and all later ones (the service has stopped). Takes no lock but
    // its own, so it may be called with other locks held.
    void endWaits();

private:
    void receive();
    void record(int signal);
    void release() noexcept;

    const std::string name_;
    sigset_t set_{};
    sigset_t previousMask_{};
    bool masked_ = false;
    std::vector<struct sigaction> previousActions_;
    int signalFd_ = -1;
    int quitFd_ = -1;
    std::thread receiver_;

    std::mutex mutex_;
    std::condition_variable changed_;
    ControlRequests requests_;
    bool waitsEnded_ = false;
};

}  // namespace windows::service
