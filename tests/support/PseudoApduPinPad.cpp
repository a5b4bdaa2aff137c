/*
 * Plays a reader's PIN entry: a request is compared with the expected structure and template, then
 * answered according to the entry the test chose last. For a typed PIN, the digits are written
 * into a copy of the template, and the caller's verify function supplies the answer to that
 * finished command.
 */
#include "support/PseudoApduPinPad.hpp"

#include <utility>

namespace orv::test {

using framework::memory::ByteBuffer;

namespace {

constexpr std::size_t structure_size = 19;
constexpr std::size_t apdu_header = 5;

bool is_pseudo_apdu(const ByteBuffer& command, std::uint8_t feature)
{
    return command.size() >= 5 && command[0] == 0xFF && command[1] == 0xC2 && command[2] == 0x01 &&
           command[3] == feature;
}

// Writes `value` into `size` bits of `data` from bit `position` (bit 0 the high bit of data[0]).
void put_bits(ByteBuffer& data, std::size_t position, std::size_t size, unsigned value)
{
    // Bits go in from the highest down, and zeros are cleared explicitly because the template's
    // filler may hold ones there.
    for (std::size_t i = 0; i < size; ++i) {
        const std::size_t bit = position + i;
        const std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (bit % 8));
        if ((value >> (size - 1 - i)) & 1u) {
            data[bit / 8] |= mask;
        } else {
            data[bit / 8] &= static_cast<std::uint8_t>(~mask);
        }
    }
}

}  // namespace

PseudoApduPinPad::PseudoApduPinPad(ByteBuffer expectedStructure, ByteBuffer expectedTemplate)
    : expectedStructure_(std::move(expectedStructure)), expectedTemplate_(std::move(expectedTemplate))
{
}

void PseudoApduPinPad::type(std::string digits)
{
    // Also ends an earlier cancel or time-out setting, which otherwise stays in force for later
    // entries.
    entry_ = Entry::typed;
    digits_ = std::move(digits);
}

// The template with the digits in BCD where bmFormatString puts them (byte units, left
// justified) and their count where bmPINLengthFormat and bmPINBlockString put it.
ByteBuffer PseudoApduPinPad::filledCommand() const
{
    const std::uint8_t formatString = expectedStructure_[2];
    const std::uint8_t blockString = expectedStructure_[3];
    const std::uint8_t lengthFormat = expectedStructure_[4];
    ByteBuffer data = expectedTemplate_.substr(apdu_header);
    // With format 0x89 the PIN starts at data byte 1, so "1234" becomes 12 34 in bytes 1 and 2.
    // With block 0x47 and length format 0x04, the count 4 takes four bits from bit 4, turning a
    // first byte of 20 into 24.
    const std::size_t pinByte = (formatString >> 3) & 0x0F;
    for (std::size_t i = 0; i < digits_.size(); ++i) {
        put_bits(data, (pinByte * 8) + i * 4, 4, static_cast<unsigned>(digits_[i] - '0'));
    }
    put_bits(data, lengthFormat & 0x0F, (blockString >> 4) & 0x0F, static_cast<unsigned>(digits_.size()));
    // The header is reused as it is: filling changes bits, not the data's length, so Lc still
    // holds.
    return expectedTemplate_.substr(0, apdu_header).append(data);
}

std::optional<ByteBuffer> PseudoApduPinPad::process(const ByteBuffer& command, const Verify& verify)
{
    if (is_pseudo_apdu(command, 0x00)) {
        return ByteBuffer{0x06, 0x00, 0x90, 0x00};
    }
    if (!is_pseudo_apdu(command, 0x06)) {
        return std::nullopt;
    }
    // Counted before the checks, so a request refused with 6A80 counts as an entry too.
    ++entries_;
    const ByteBuffer body = command.substr(apdu_header);
    // The sizes are compared first, so the pieces are cut only from a body of exactly the expected
    // length.
    if (command[4] != body.size() || body.size() != structure_size + expectedTemplate_.size() ||
        body.substr(0, structure_size) != expectedStructure_ || body.substr(structure_size) != expectedTemplate_) {
        return ByteBuffer{0x6A, 0x80};
    }
    switch (entry_) {
    case Entry::cancelled:
        return ByteBuffer{0x64, 0x01};
    case Entry::timedOut:
        return ByteBuffer{0x64, 0x00};
    case Entry::typed:
        break;
    }
    return verify(filledCommand());
}

}  // namespace orv::test
