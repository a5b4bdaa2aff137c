#pragma once

#include "vek/rest/TlsIdentity.hpp"

#include <cpprest/base_uri.h>

#include <chrono>

namespace orv::vek::rest::detail {

// A hold on the first listener of an HTTPS port, a hidden one of our own that stays open while
// any listener of the port does (the port's last hold closes it).
//
// The HTTP library keeps one acceptor per port and sets up the TLS of every connection it
// accepts through a reference into the listener that opened the port first. Closing that
// listener while others on the port stay open would leave the reference dangling, so the
// first listener of a port is never one that a plug-in may close.
class HttpsPortLease {
public:
    // Holds nothing (a plain HTTP listener).
    HttpsPortLease() noexcept = default;
    // Opens the port's anchor unless it is open, and gives every connection accepted from now
    // on `identity`. A failure to open leaves the constructor as the HTTP library's error.
    HttpsPortLease(const web::uri& bound, const ServerTlsIdentity& identity, std::chrono::seconds timeout);
    ~HttpsPortLease();

    HttpsPortLease(HttpsPortLease&& other) noexcept;
    HttpsPortLease& operator=(HttpsPortLease&& other) noexcept;
    HttpsPortLease(const HttpsPortLease&) = delete;
    HttpsPortLease& operator=(const HttpsPortLease&) = delete;

private:
    void release() noexcept;

    int port_ = 0;
};

}  // namespace orv::vek::rest::detail
