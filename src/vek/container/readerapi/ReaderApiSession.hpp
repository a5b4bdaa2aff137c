#pragma once

#include "framework/card/protocol/ApduCardChannel.hpp"

#include <cstdint>
#include <mutex>
#include <string>

namespace orv::vek::container::readerapi {

// Who opened a session: the page's origin and its X-Authentication-Token, each empty when the
// request has none. Only the opener may use the session's id.
struct SessionOwner {
    std::string origin;
    std::string token;
};

inline bool operator==(const SessionOwner& a, const SessionOwner& b)
{
    return a.origin == b.origin && a.token == b.token;
}

// An open card session on one reader. Held through shared pointers: a request that obtained
// it before it ended finishes on it, and the card connection goes with the last holder.
struct ReaderApiSession {
    ReaderApiSession(std::string id, std::string reader, std::int64_t timeout, SessionOwner owner,
                     framework::card::protocol::ApduCardChannel channel, std::int64_t lastAccess)
        : id(std::move(id)),
          reader(std::move(reader)),
          timeout(timeout),
          owner(std::move(owner)),
          channel(std::move(channel)),
          lastAccess(lastAccess)
    {
    }

    const std::string id;  // random version-4 UUID, lower-case
    const std::string reader;
    const std::int64_t timeout;  // idle seconds; 0 never expires
    const SessionOwner owner;
    // Orders the requests that quote the session: one card operation at a time, so a GET
    // RESPONSE chain never meets another request's commands. Guards `channel`.
    std::timed_mutex exchange;
    framework::card::protocol::ApduCardChannel channel;
    // 100-ns units since 1970 (UTC); guarded by the session manager's mutex.
    std::int64_t lastAccess;
};

}  // namespace orv::vek::container::readerapi
