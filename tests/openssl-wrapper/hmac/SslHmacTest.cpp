/*
 * Compares HMAC-SHA-256 results with published vectors and pins down the edge case of an empty
 * key. The helpers build keys from a repeated byte or from text, and hmacHex turns the MAC into
 * uppercase hex for comparison with the literals.
 */
#include "openssl-wrapper/hmac/SslHmac.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using framework::memory::ByteBuffer;
using openssl::hmac_mode_t;

std::string hmacHex(const ByteBuffer& key, const std::string& data)
{
    const auto mac = openssl::hmac<hmac_mode_t::sha256>(key, data);
    return ByteBuffer(mac.begin(), mac.end()).toHexString();
}

ByteBuffer repeated(std::uint8_t byte, std::size_t count)
{
    ByteBuffer buffer;
    // The count comes first and the byte second; swapped arguments would still compile.
    buffer.append(count, byte);
    return buffer;
}

ByteBuffer text(const std::string& value)
{
    return ByteBuffer(value.begin(), value.end());
}

// RFC 4231 test cases 1 to 4, 6 and 7 (case 5 truncates its output).
TEST(SslHmac, Rfc4231)
{
    struct Case {
        const char* name;
        ByteBuffer key;
        std::string data;
        const char* mac;
    };
    // SHA-256 works on blocks of 64 bytes. The keys of 4, 20 and 25 bytes are padded up to that,
    // while the 131-byte keys are longer and are first hashed down to 32 bytes, so both paths of
    // the key setup are covered.
    const Case cases[] = {
        {"1", repeated(0x0b, 20), "Hi There", "B0344C61D8DB38535CA8AFCEAF0BF12B881DC200C9833DA726E9376C2E32CFF7"},
        {"2", text("Jefe"), "what do ya want for nothing?",
         "5BDCC146BF60754E6A042426089575C75A003F089D2739839DEC58B964EC3843"},
        {"3", repeated(0xaa, 20), std::string(50, '\xdd'),
         "773EA91E36800E46854DB8EBD09181A72959098B3EF8C122D9635514CED565FE"},
        {"4", ByteBuffer::fromHexString("0102030405060708090A0B0C0D0E0F10111213141516171819"), std::string(50, '\xcd'),
         "82558A389A443C0EA4CC819899F2083A85F0FAA3E578F8077A2E3FF46729665B"},
        {"6", repeated(0xaa, 131), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60E431591EE0B67F0D8A26AACBF5B77F8E0BC6213728C5140546040F0EE37F54"},
        {"7", repeated(0xaa, 131),
         "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
         "hashed before being used by the HMAC algorithm.",
         "9B09FFA71B942FCB27635FBCD5B0E944BFDC63644F0713938A7F51535C3A35E2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hmacHex(c.key, c.data), c.mac) << "test case " << c.name;
    }
}

TEST(SslHmac, EmptyKeyIsDefined)
{
    // Key and data are both empty here, and the result is still a full MAC, not an error.
    EXPECT_EQ(hmacHex(ByteBuffer(), ""), "B613679A0814D9EC772F95D778C35FC5FF1697C493715653C6C712144292C5AD");
    // HMAC pads the key with zero bytes, so the empty key and a zero byte agree.
    EXPECT_EQ(hmacHex(ByteBuffer(), "x"), hmacHex(ByteBuffer{0}, "x"));
}

}  // namespace
