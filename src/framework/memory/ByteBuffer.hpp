#pragma once

#include "framework/BasicException.hpp"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace framework::memory {

class InvalidHexStringException : public InvalidArgumentException {
public:
    using InvalidArgumentException::InvalidArgumentException;
    struct string_length_tag {};
    struct encoded_char_tag {};
};

class InvalidBase64StringException : public InvalidArgumentException {
public:
    using InvalidArgumentException::InvalidArgumentException;
    struct string_length_tag {};
    struct encoded_string_tag {};
};

// The one type for raw bytes: a byte string with value semantics and its hex and Base64 forms.
class ByteBuffer : public std::vector<std::uint8_t> {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    ByteBuffer() = default;
    ByteBuffer(const std::uint8_t* data, std::size_t length) : vector(data, data + length) {}
    ByteBuffer(std::initializer_list<std::uint8_t> bytes) : vector(bytes) {}
    template <class Iterator, class = typename std::iterator_traits<Iterator>::iterator_category>
    ByteBuffer(Iterator first, Iterator last) : vector(first, last)
    {
    }

    static ByteBuffer fromHexString(const std::string& text);
    static ByteBuffer fromBase64String(const std::string& text);
    std::string toHexString() const;
    std::string toBase64String() const;

    ByteBuffer& append(std::uint8_t byte);
    ByteBuffer& append(std::size_t count, std::uint8_t byte);
    ByteBuffer& append(const std::uint8_t* data, std::size_t length);
    ByteBuffer& append(const ByteBuffer& other);
    // Appends `count` bytes of `other` from `start` (fewer when it ends first);
    // a start beyond its end raises std::out_of_range.
    ByteBuffer& append(const ByteBuffer& other, std::size_t start, std::size_t count = npos);

    ByteBuffer substr(std::size_t start, std::size_t count = npos) const;

    // Removes the last `count` bytes.
    ByteBuffer& shrink(std::size_t count);
};

}  // namespace framework::memory
