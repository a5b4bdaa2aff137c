#pragma once

#include "vek/container/readerapi/ReaderApiInputs.hpp"
#include "vek/container/readerapi/ReaderApiSession.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orv::vek::container::readerapi {

// How often the cleaner looks for idle sessions.
constexpr std::chrono::milliseconds session_cleanup_period{250};
// How long a request waits for the other requests on its session; then VekSessionException (400).
constexpr std::chrono::seconds session_wait_bound{30};

// At most one open card session per reader. Every operation runs on the session whose id the
// request gives, or without one on a temporary session for that one operation (which, like any
// open, ends the reader's session first). A session id answers 401 when the reader has no
// session, 402 when it names another session or the session belongs to another owner (then
// untouched and not refreshed), 101 once its card is gone (and the session ends). Each card
// operation (a command, a whole list, a CCID exchange) runs under the session's lock and in one
// card transaction. The manager's own mutex guards only the list and the access times, never
// a card exchange. A thread ends idle sessions every session_cleanup_period.
class SessionManager {
public:
    using Id = std::optional<std::string>;
    using Session = std::shared_ptr<ReaderApiSession>;

    SessionManager();
    ~SessionManager();
    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;

    // Ends the reader's session, then opens one on its card ("No card found.", 101, without one).
    Session open(const std::string& reader, const SessionOwner& owner) const;
    Session open(const std::string& reader, const SessionOwner& owner, const OpenSessionInput& input) const;
    // Ends every session of the reader.
    void close(const std::string& reader) const;
    // With an id only once it names the owner's session of the reader.
    void closeSession(const std::string& reader, const Id& id, const SessionOwner& owner) const;

    bool isCardPresent(const std::string& reader, const Id& id, const SessionOwner& owner) const;
    framework::memory::ByteBuffer getATR(const std::string& reader, const Id& id, const SessionOwner& owner) const;
    std::vector<::readerapi::ccid::Feature> getCCIDFeatures(const std::string& reader, const Id& id,
                                                            const SessionOwner& owner) const;
    CommandResult transmitCommand(const std::string& reader, const Id& id, const SessionOwner& owner,
                                  const framework::memory::ByteBuffer& command) const;
    std::vector<CommandResult> transmitCommands(const std::string& reader, const Id& id, const SessionOwner& owner,
                                                const BulkCommandInput& commands) const;
    CommandResult transmitApdu(const std::string& reader, const Id& id, const SessionOwner& owner,
                               const ApduInput& input) const;
    std::vector<CommandResult> transmitApdus(const std::string& reader, const Id& id, const SessionOwner& owner,
                                             const BulkApduInput& inputs) const;
    // The reader's answer as the exchange: tx is the control payload.
    CommandResult transmitCcid(const std::string& reader, const Id& id, const SessionOwner& owner,
                               const CcidInput& input) const;

private:
    struct impl;

    template <class Action>
    auto onSession(const std::string& reader, const Id& id, const SessionOwner& owner, Action action) const;

    std::unique_ptr<impl> impl_;
};

}  // namespace orv::vek::container::readerapi
