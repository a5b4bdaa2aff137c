#pragma once

#include <cstdint>
#include <string>

namespace orv::vek::server {

// An absolute URL taken apart for one HTTP request.
struct Url {
    std::string scheme;  // lower case
    std::string host;    // without the brackets of an IPv6 literal
    std::uint16_t port = 0;
    std::string target;  // path and query, at least "/"; the fragment is dropped

    // Raises framework::InvalidArgumentException for text that is no absolute URL with a host,
    // or that holds white space or control characters (they would end up in the request line).
    static Url parse(const std::string& text);

    // The Location of a redirect, absolute or relative to this URL.
    Url resolve(const std::string& reference) const;

    // The value of the Host header: the host, and the port when it is not the scheme's default.
    std::string hostHeader() const;
    bool isIpAddress() const;
};

}  // namespace orv::vek::server
