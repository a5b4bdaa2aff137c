#pragma once

#include <chrono>
#include <string>

namespace orv::test {

// A plain TCP connection to 127.0.0.1:<port>, closed on destruction. Reads and writes wait at
// most the time-out given at connection.
class LoopbackSocket {
public:
    // Raises std::runtime_error when the connection is refused or does not open in time.
    LoopbackSocket(int port, std::chrono::seconds timeout);
    ~LoopbackSocket();
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    int fd() const { return fd_; }

    // Raises std::runtime_error when the peer has closed the connection or the write times out.
    void send(const std::string& bytes);
    // Makes the close that follows a reset (RST) instead of an orderly close (FIN).
    void resetOnClose();
    // Waits until the peer closes or resets the connection, discarding what it sends until then;
    // false when it still holds the connection after `limit`.
    bool waitForClose(std::chrono::milliseconds limit);

private:
    int fd_ = -1;
};

}  // namespace orv::test
