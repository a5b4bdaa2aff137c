#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace orv::test {

// A plain HTTP server on 127.0.0.1 that answers every request with one HTML page: another local
// origin for pages that call the service. Stops and joins its thread on destruction.
class PageServer {
public:
    explicit PageServer(std::string html);
    ~PageServer();
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    void serve();

    std::string html_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace orv::test
