#pragma once

#include "framework/memory/ByteBuffer.hpp"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace framework::card::protocol {

// A response APDU: the data bytes followed by SW1 SW2.
class ApduResponse {
public:
    // A read-only view of bytes inside the response, valid while the response lives.
    class View {
    public:
        View(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
        const std::uint8_t* data() const { return data_; }
        std::size_t size() const { return size_; }
        bool empty() const { return size_ == 0; }
        const std::uint8_t* begin() const { return data_; }
        const std::uint8_t* end() const { return data_ + size_; }
        std::uint8_t operator[](std::size_t index) const { return data_[index]; }
        memory::ByteBuffer toByteBuffer() const { return memory::ByteBuffer(data_, size_); }

    private:
        const std::uint8_t* data_;
        std::size_t size_;
    };

    explicit ApduResponse(memory::ByteBuffer response) : response_(std::move(response)) {}

    // SW1 * 256 + SW2 of the last two bytes; a missing byte counts as 0.
    std::uint16_t getStatusWord() const;
    // The bytes before SW1 SW2; empty when the response is shorter than two bytes.
    View getData() const;
    // The whole response, data and status word.
    const memory::ByteBuffer& getBytes() const { return response_; }

private:
    memory::ByteBuffer response_;
};

}  // namespace framework::card::protocol
