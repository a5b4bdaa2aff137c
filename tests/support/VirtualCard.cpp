/*
 * Plays the card side of a vpcd connection. insert() connects and starts a thread that reads
 * length-prefixed messages, passes controls and command APDUs to the card model and sends its
 * answers back. That thread and the callers share the socket number, the flags, the received APDUs
 * and the ATR count under one mutex, while the model is called without it. The condition variable
 * wakes callers waiting for APDUs and also an answer delay that a removal cuts short. A removal
 * shuts the socket down, joins the thread and only then closes the socket.
 */
#include "support/VirtualCard.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace orv::test {
namespace {

using framework::memory::ByteBuffer;

// TCP may deliver a message in pieces, so this loops until all of it is there. The end of the
// stream or an error gives false, even after part of the data was read; a length of 0 gives true
// without touching the socket.
bool receiveExactly(int socket, std::uint8_t* data, std::size_t length)
{
    std::size_t done = 0;
    while (done < length) {
        // vpcd sends one small message and waits for the answer: without an immediate ACK each
        // exchange would stall for the peer's delayed-ACK timer (about 45 ms). Linux clears the
        // flag again after a while, so it is set before every receive.
        const int on = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
        const ssize_t got = ::recv(socket, data + done, length - done, 0);
        if (got > 0) {
            done += static_cast<std::size_t>(got);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

bool sendFrame(int socket, const ByteBuffer& payload)
{
    // The length goes high byte first: a payload of 258 bytes gets the prefix 01 02.
    ByteBuffer frame{static_cast<std::uint8_t>(payload.size() >> 8), static_cast<std::uint8_t>(payload.size() & 0xFF)};
    frame.append(payload);
    std::size_t done = 0;
    while (done < frame.size()) {
        // MSG_NOSIGNAL makes a write to a closed connection fail with EPIPE, which ends in false,
        // instead of killing the process with SIGPIPE.
        const ssize_t sent = ::send(socket, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
        if (sent > 0) {
            done += static_cast<std::size_t>(sent);
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

VirtualCard::VirtualCard(std::shared_ptr<CardModel> model, CardConduct conduct)
    : model_(std::move(model)), conduct_(conduct)
{
}

VirtualCard::~VirtualCard()
{
    remove();
}

void VirtualCard::insert(std::uint16_t port)
{
    // Assigning to a thread that is still joinable would terminate the program, so an earlier
    // insertion is ended first.
    remove();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // Kept before close(), which may overwrite errno.
        const int error = errno;
        ::close(fd);
        throw std::runtime_error("cannot reach vpcd on port " + std::to_string(port) + ": " + std::strerror(error));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    socket_ = fd;
    // Set before the thread starts and under the lock, so that a connection that ends at once
    // cannot have its false overwritten by this true.
    serving_ = true;
    removing_ = false;
    thread_ = std::thread([this, fd] { serve(fd); });
}

void VirtualCard::remove()
{
    std::thread thread;
    int fd = -1;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Taken out under the lock but joined outside it: serve() needs the mutex for its last
        // step, so joining with it held would deadlock. A second call finds no thread and -1 and
        // does nothing.
        thread = std::move(thread_);
        fd = std::exchange(socket_, -1);
        if (fd >= 0) {
            // Wakes the serving thread from its receive or its answer delay.
            ::shutdown(fd, SHUT_RDWR);
            removing_ = true;
        }
    }
    changed_.notify_all();
    if (thread.joinable()) {
        thread.join();
    }
    // Closed after the join, since the system could otherwise give the same number to another file
    // while the thread still uses it.
    if (fd >= 0) {
        ::close(fd);
    }
}

bool VirtualCard::isInserted() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return serving_;
}

std::vector<ByteBuffer> VirtualCard::receivedApdus() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

void VirtualCard::clearReceived()
{
    std::lock_guard<std::mutex> lock(mutex_);
    received_.clear();
}

bool VirtualCard::waitForApdus(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Returns at once when enough APDUs are already there. The count starts again from zero after
    // clearReceived().
    return changed_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
}

std::size_t VirtualCard::atrRequests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return atrRequests_;
}

bool VirtualCard::delayAnswer()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate ends the wait early on removal, hence the negation: true means that the delay
    // ran out and the answer may go out.
    return !changed_.wait_for(lock, conduct_.answerDelay, [this] { return removing_; });
}

bool VirtualCard::control(int socket, std::uint8_t code)
{
    switch (code) {
    case 0:
        model_->powerOff();
        return true;
    case 1:
        model_->powerOn();
        return true;
    case 2:
        model_->reset();
        return true;
    case 4:
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++atrRequests_;
        }
        // A mute card reports success without sending anything, so the connection stays open.
        return !conduct_.givesAtr || sendFrame(socket, model_->atr());
    default:
        return true;
    }
}

void VirtualCard::serve(int socket)
{
    for (;;) {
        std::uint8_t header[2];
        if (!receiveExactly(socket, header, sizeof header)) {
            break;
        }
        ByteBuffer message;
        message.resize(static_cast<std::size_t>(header[0] << 8 | header[1]));
        if (!receiveExactly(socket, message.data(), message.size())) {
            break;
        }
        if (message.size() == 1) {
            if (!control(socket, message[0])) {
                break;
            }
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Recorded before any answer, so callers see the commands of silent and slow cards
            // too.
            received_.push_back(message);
        }
        changed_.notify_all();
        if (!conduct_.answersCommands) {
            continue;
        }
        // No answer from the model ends the connection, as does a removal during the delay.
        const auto answer = model_->process(message);
        if (!answer || !delayAnswer() || !sendFrame(socket, *answer)) {
            break;
        }
    }
    // The model left, vpcd went away, or remove() shut the socket down: the card is out.
    ::shutdown(socket, SHUT_RDWR);
    std::lock_guard<std::mutex> lock(mutex_);
    // The descriptor stays open here; remove() owns it and closes it.
    serving_ = false;
    changed_.notify_all();
}

}  // namespace orv::test
