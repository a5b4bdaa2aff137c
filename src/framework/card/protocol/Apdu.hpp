#pragma once

#include "framework/BasicException.hpp"
#include "framework/memory/ByteBuffer.hpp"
#include "framework/memory/SecureWipe.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>

namespace framework::card::protocol {

enum apdu_type_t : int { case1 = 0, case2 = 1, case3 = 2, case4 = 3 };

// Tags of a refused data length: the length, and the bounds as "[0 - 255]".
struct apdu_data_length_value_ {};
struct apdu_data_length_range_ {};

std::string tag_text(const apdu_data_length_range_*, const std::pair<std::size_t, std::size_t>& range);

// Case-3 command: CLA INS P1 P2 Lc data. Data over 255 bytes, which Lc cannot tell, raises
// InvalidArgumentException "Invalid APDU data length.".
memory::ByteBuffer make_apdu(std::uint8_t cla, std::uint8_t ins, std::uint8_t p1, std::uint8_t p2,
                             const memory::ByteBuffer& data);
memory::ByteBuffer make_apdu(std::uint8_t cla, std::uint8_t ins, std::uint8_t p1, std::uint8_t p2,
                             const std::initializer_list<std::uint8_t>& data);
// Case-4 command: as case 3, then Le (0 asks for up to 256 bytes).
memory::ByteBuffer make_apdu(std::uint8_t cla, std::uint8_t ins, std::uint8_t p1, std::uint8_t p2,
                             const memory::ByteBuffer& data, std::uint8_t le);

// A command APDU of ISO 7816-4 case N + 1 (N an apdu_type_t value), short lengths only.
template <int N>
class Apdu;

template <>
class Apdu<case1> {
public:
    Apdu(std::uint8_t cla, std::uint8_t ins, std::uint8_t p1, std::uint8_t p2) : bytes_{cla, ins, p1, p2} {}
    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }

private:
    std::array<std::uint8_t, 4> bytes_;
};

template <>
class Apdu<case2> {
public:
    Apdu(std::uint8_t cla, std::uint8_t ins, std::uint8_t p1, std::uint8_t p2, std::uint8_t le)
        : bytes_{cla, ins, p1, p2, le}
    {
    }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }

private:
    std::array<std::uint8_t, 5> bytes_;
};

template <>
class Apdu<case3> {
public:
    Apdu(std::uint8_t cla, std::uint8_t ins, std::uint8_t p1, std::uint8_t p2, const memory::ByteBuffer& data)
        : bytes_(make_apdu(cla, ins, p1, p2, data))
    {
    }
    Apdu(std::uint8_t cla, std::uint8_t ins, std::uint8_t p1, std::uint8_t p2,
         const std::initializer_list<std::uint8_t>& data)
        : bytes_(make_apdu(cla, ins, p1, p2, data))
    {
    }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    // Zeros the command's bytes, for a command whose data was a secret (a PIN block).
    void wipe() noexcept { memory::secure_wipe(bytes_.data(), bytes_.size()); }

private:
    memory::ByteBuffer bytes_;
};

template <>
class Apdu<case4> {
public:
    Apdu(std::uint8_t cla, std::uint8_t ins, std::uint8_t p1, std::uint8_t p2, const memory::ByteBuffer& data,
         std::uint8_t le)
        : bytes_(make_apdu(cla, ins, p1, p2, data, le))
    {
    }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }

private:
    memory::ByteBuffer bytes_;
};

}  // namespace framework::card::protocol
