#pragma once

#include "support/VirtualCard.hpp"

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orv::test {

// One virtual reader of a rig: its PC/SC name and the TCP port its card connects to.
struct VirtualReader {
    std::string name;
    std::uint16_t port;
};

// A pcscd of the test's own with vpcd readers, started in the constructor and stopped (by its
// process id, waiting for its exit) in the destructor.
//
// The daemon runs in a private mount namespace whose /run/pcscd is a folder of this process,
// and clients reach it through PCSCLITE_CSOCK_NAME (pcsc-lite 1.9.9 honours that variable on
// the client side only). Its readers come from a reader configuration of its own on free
// ports, and the system's reader drivers are hidden from it, so a rig neither sees nor
// disturbs a system pcscd or another rig: tests may run in parallel. Where mount namespaces
// are not permitted the rig falls back to the system socket, one rig on the machine at a time
// (a file lock), and refuses to start while a pcscd it did not start is running.
//
// pcsc-lite reads the socket name once per process, so a process holds one rig at a time
// (rigs may follow each other). The daemon gets SIGTERM when the thread that started the rig
// ends, so a rig is made on a thread that outlives it (the test's main thread).
class PcscRig {
public:
    // pcsc-lite 1.9.9 lists at most 16 readers: 8 vpcd entries of two slots each.
    static constexpr std::size_t max_vpcd_entries = 8;

    // The two slots of each vpcd entry: "<friendlyName> 00 00" and "<friendlyName> 00 01" for
    // the first, "<friendlyName> 2 00 00" and "<friendlyName> 2 00 01" for the second, and so on.
    explicit PcscRig(std::string friendlyName = "Virtual PCD", std::size_t vpcdEntries = 1);
    ~PcscRig();
    PcscRig(const PcscRig&) = delete;
    PcscRig& operator=(const PcscRig&) = delete;

    const VirtualReader& reader(std::size_t slot = 0) const;
    std::vector<std::string> readerNames() const;

    // Inserts the card and waits until PC/SC reports it present; raises at the deadline.
    void insert(VirtualCard& card, const VirtualReader& reader) const;
    // Removes the card and waits until PC/SC reports the reader empty.
    void remove(VirtualCard& card, const VirtualReader& reader) const;
    // Waits with SCardGetStatusChange until the reader shows (or no longer shows) a card.
    bool waitForCard(const std::string& readerName, bool present,
                     std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    pid_t pid() const { return pid_; }
    bool isPrivate() const;
    std::string logText() const;

private:
    void start();
    bool launch();
    void stop() noexcept;
    void finish() noexcept;

    std::string friendlyName_;
    std::size_t vpcdEntries_;
    std::vector<VirtualReader> readers_;
    std::vector<std::string> lastListing_;
    std::filesystem::path folder_;
    int sharedLock_ = -1;
    pid_t pid_ = -1;
};

}  // namespace orv::test
