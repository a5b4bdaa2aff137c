/*
 * Turns card commands into log text and cuts off all that follows the first five bytes when the
 * instruction byte is in the PIN set. The binary and the hex-text form share that one test, so an
 * instruction added to it is masked in both.
 */
#include "framework/card/protocol/PinCommandTrace.hpp"

#include <cctype>

namespace framework::card::protocol {
namespace {

constexpr std::size_t header_and_lc_bytes = 5;
constexpr char masked[] = "***";

int hex_value(char digit)
{
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    // The cast matters: tolower is undefined for a negative char.
    const int lower = std::tolower(static_cast<unsigned char>(digit));
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

}  // namespace

bool carries_pin(std::uint8_t ins)
{
    return ins == 0x20 || ins == 0x21 || ins == 0x24 || ins == 0x2C;
}

std::string loggable_command(const memory::ByteBuffer& command)
{
    // The size test comes first, so command[1] is read only when it exists.
    if (command.size() > header_and_lc_bytes && carries_pin(command[1])) {
        return command.substr(0, header_and_lc_bytes).toHexString() + masked;
    }
    return command.toHexString();
}

std::string loggable_command_text(const std::string& hexText)
{
    constexpr std::size_t header_and_lc_digits = 2 * header_and_lc_bytes;
    if (hexText.size() <= header_and_lc_digits) {
        return hexText;
    }
    // Digits 2 and 3 spell the instruction byte: "00200080..." gives 2 and 0, so 2 * 16 + 0 =
    // 0x20, and the text is cut after ten digits.
    const int high = hex_value(hexText[2]);
    const int low = hex_value(hexText[3]);
    if (high >= 0 && low >= 0 && carries_pin(static_cast<std::uint8_t>(high * 16 + low))) {
        return hexText.substr(0, header_and_lc_digits) + masked;
    }
    return hexText;
}

}  // namespace framework::card::protocol
