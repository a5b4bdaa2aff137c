/*
 * Lays out short command APDUs as bytes. The make_apdu overloads all go through header_with_data,
 * which checks the length and writes header, Lc and data; the case-4 form then adds Le.
 */
#include "framework/card/protocol/Apdu.hpp"

#include <string>

namespace framework::card::protocol {
namespace {

memory::ByteBuffer header_with_data(std::uint8_t cla, std::uint8_t ins, std::uint8_t p1, std::uint8_t p2,
                                    const std::uint8_t* data, std::size_t length)
{
    constexpr std::size_t longest = 255;
    // Lc is one byte, so this must precede the cast below: 256 would turn into 0. Empty data
    // passes and still gets an Lc of 00.
    if (length > longest) {
        FRAMEWORK_THROW(InvalidArgumentException("Invalid APDU data length.")
                        << tag<apdu_data_length_value_>(length)
                        << tag<apdu_data_length_range_>(std::make_pair(std::size_t{0}, longest)));
    }
    memory::ByteBuffer command{cla, ins, p1, p2, static_cast<std::uint8_t>(length)};
    return command.append(data, length);
}

}  // namespace

// The pair has no tag_value_text overload, so the tag needs this one; as a non-template it wins
// over the general tag_text.
std::string tag_text(const apdu_data_length_range_*, const std::pair<std::size_t, std::size_t>& range)
{
    return "[" + std::to_string(range.first) + " - " + std::to_string(range.second) + "]";
}

memory::ByteBuffer make_apdu(std::uint8_t cla, std::uint8_t ins, std::uint8_t p1, std::uint8_t p2,
                             const memory::ByteBuffer& data)
{
    return header_with_data(cla, ins, p1, p2, data.data(), data.size());
}

memory::ByteBuffer make_apdu(std::uint8_t cla, std::uint8_t ins, std::uint8_t p1, std::uint8_t p2,
                             const std::initializer_list<std::uint8_t>& data)
{
    return header_with_data(cla, ins, p1, p2, data.begin(), data.size());
}

memory::ByteBuffer make_apdu(std::uint8_t cla, std::uint8_t ins, std::uint8_t p1, std::uint8_t p2,
                             const memory::ByteBuffer& data, std::uint8_t le)
{
    // Le must follow the data: 00 A4 04 00 with data A0 01 and le 0 gives 00 A4 04 00 02 A0 01 00.
    return header_with_data(cla, ins, p1, p2, data.data(), data.size()).append(le);
}

}  // namespace framework::card::protocol
