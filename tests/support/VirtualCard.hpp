#pragma once

#include "framework/memory/ByteBuffer.hpp"
#include "support/CardModel.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace orv::test {

// How a virtual card treats vpcd: a normal card by default; the others are faulty cards.
struct CardConduct {
    // False: a mute card, which takes vpcd's power controls but never gives its ATR.
    bool givesAtr = true;
    // False: a silent card, which receives command APDUs but never answers, keeping the
    // connection.
    bool answersCommands = true;
    // A slow card: each answer to a command APDU comes after this delay.
    std::chrono::milliseconds answerDelay{0};

    static CardConduct mute() { return {false, true, {}}; }
    static CardConduct silent() { return {true, false, {}}; }
    static CardConduct slow(std::chrono::milliseconds delay) { return {true, true, delay}; }
};

// A card in a vpcd reader: a TCP client of the reader's port that answers vpcd's controls and
// command APDUs from its card model. Connecting inserts the card, closing removes it. Every
// message both ways is a 2-byte big-endian length and the payload; a 1-byte message from vpcd
// is a control (0 power off, 1 power on, 2 reset, 4 ATR), anything longer a command APDU; so a
// command of one byte cannot reach a virtual card. A faulty conduct withholds or delays answers.
class VirtualCard {
public:
    explicit VirtualCard(std::shared_ptr<CardModel> model, CardConduct conduct = {});
    ~VirtualCard();
    VirtualCard(const VirtualCard&) = delete;
    VirtualCard& operator=(const VirtualCard&) = delete;

    // Connects to vpcd on 127.0.0.1:port and serves on a thread of its own.
    void insert(std::uint16_t port);
    // Closes the connection and waits for the serving thread; nothing when not inserted.
    void remove();
    // False once removed, or once the model or vpcd ended the connection.
    bool isInserted() const;

    // The command APDUs received so far, in order.
    std::vector<framework::memory::ByteBuffer> receivedApdus() const;
    void clearReceived();
    bool waitForApdus(std::size_t count, std::chrono::milliseconds timeout) const;
    // How often vpcd asked for the ATR (at power-up and at each presence poll), answered or not.
    std::size_t atrRequests() const;

    CardModel& model() const { return *model_; }

private:
    void serve(int socket);
    // Answers one vpcd control; false when the connection broke.
    bool control(int socket, std::uint8_t code);
    // Waits out the answer delay; false when the card is removed meanwhile.
    bool delayAnswer();

    std::shared_ptr<CardModel> model_;
    const CardConduct conduct_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<framework::memory::ByteBuffer> received_;
    std::size_t atrRequests_ = 0;
    int socket_ = -1;
    bool serving_ = false;
    bool removing_ = false;
    std::thread thread_;
};

}  // namespace orv::test
