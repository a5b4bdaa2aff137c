/*
 * Tests AES-128-ECB decryption against published vectors, then its length rules, and last its use
 * on an encrypted public key. The decryption leaves padding alone: output is as long as input, and
 * whoever reads the plaintext has to cope with the padding bytes. The last test encrypts with
 * OpenSSL directly, because it needs padded input that the wrapper itself did not produce.
 */
#include "openssl-wrapper/rsa/SslAes.hpp"

#include "openssl-wrapper/SecurityException.hpp"
#include "openssl-wrapper/rsa/SslRsaPublicKey.hpp"
#include "support/TestCrypto.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

namespace {

using framework::memory::ByteBuffer;
using openssl::aes_mode_t;

ByteBuffer hex(const char* text)
{
    return ByteBuffer::fromHexString(text);
}

// Turns the outcome into a string, so that one comparison covers both the throw and its message.
// The tag count is checked on the way, for each failure that passes through here.
std::string aesError(const ByteBuffer& key, const ByteBuffer& data)
{
    try {
        openssl::decrypt(key, aes_mode_t::aes_128_ecb, data);
    } catch (const openssl::SecurityException& e) {
        EXPECT_EQ(e.tags().size(), 1u) << "AES failures carry only the throw location";
        return e.what();
    }
    return "no error";
}

// NIST SP 800-38A F.1.2 (ECB-AES128.Decrypt) and FIPS-197 C.1.
TEST(SslAes, KnownAnswers)
{
    // Four blocks in one call: 64 bytes go in and 64 come out, with nothing stripped from the end.
    EXPECT_EQ(openssl::decrypt(hex("2B7E151628AED2A6ABF7158809CF4F3C"), aes_mode_t::aes_128_ecb,
                               hex("3AD77BB40D7A3660A89ECAF32466EF97F5D3D58503B9699DE785895A96FDBAAF"
                                   "43B1CD7F598ECE23881B00E3ED0306887B0C785E27E8AD3F8223207104725DD4"))
                  .toHexString(),
              "6BC1BEE22E409F96E93D7E117393172AAE2D8A571E03AC9C9EB76FAC45AF8E51"
              "30C81C46A35CE411E5FBC1191A0A52EFF69F2445DF4F9B17AD2B417BE66C3710");
    EXPECT_EQ(openssl::decrypt(hex("00CF3BA3E3CC6CC2887CA4115725F521"), aes_mode_t::aes_128_ecb,
                               hex("69C4E0D86A7B0430D8CDB78070B4C55A"))
                  .toHexString(),
              "00112233445566778899AABBCCDDEEFF");
    // With a valid key, empty data is no error and gives an empty result.
    EXPECT_TRUE(openssl::decrypt(hex("00CF3BA3E3CC6CC2887CA4115725F521"), aes_mode_t::aes_128_ecb, ByteBuffer())
                    .empty());
}

TEST(SslAes, KeyAndDataLengths)
{
    const ByteBuffer key = hex("2B7E151628AED2A6ABF7158809CF4F3C");
    const ByteBuffer block = hex("3AD77BB40D7A3660A89ECAF32466EF97");
    const std::string wrongKey = "The specified key length does not fit the required AES mode key length";
    EXPECT_EQ(aesError(key.substr(0, 15), block), wrongKey);
    // 32 bytes would be a proper AES-256 key, but the mode asks for exactly 16.
    EXPECT_EQ(aesError(hex("2B7E151628AED2A6ABF7158809CF4F3C2B7E151628AED2A6ABF7158809CF4F3C"), block),
              wrongKey);
    // Empty data passes with a good key, as shown above, so the error here comes from the key
    // alone.
    EXPECT_EQ(aesError(ByteBuffer(), ByteBuffer()), wrongKey);
    ByteBuffer seventeen;
    seventeen.append(17, 0xAB);
    // 17 bytes are one block and one byte. The odd byte is only noticed when the decryption is
    // finalised, hence this message.
    EXPECT_EQ(aesError(key, seventeen), "Failed to finalise the decryption");
    ByteBuffer thirtyTwo;
    thirtyTwo.append(32, 0xAB);
    // These bytes do not decrypt to meaningful padding, yet all 32 come back because padding is
    // not examined.
    EXPECT_EQ(openssl::decrypt(key, aes_mode_t::aes_128_ecb, thirtyTwo).size(), 32u);
}

// The administration server sends its public key AES-encrypted with PKCS#7 padding; the
// padding stays on the plaintext, and the DER reader stops at the end of the key.
TEST(SslAes, PaddedKeyStillLoadsAfterDecryption)
{
    const orv::test::TestKey rsa = orv::test::generateRsaKey();
    const orv::test::Bytes der = orv::test::publicKeyDer(rsa.get());
    const ByteBuffer aesKey = hex("00CF3BA3E3CC6CC2887CA4115725F521");

    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    ByteBuffer encrypted;
    // PKCS#7 adds between 1 and 16 bytes, so one spare block is always enough.
    encrypted.resize(der.size() + 16);
    int written = 0;
    int last = 0;
    ASSERT_EQ(EVP_EncryptInit_ex(context, EVP_aes_128_ecb(), nullptr, aesKey.data(), nullptr), 1);
    ASSERT_EQ(EVP_EncryptUpdate(context, encrypted.data(), &written, der.data(), static_cast<int>(der.size())), 1);
    ASSERT_EQ(EVP_EncryptFinal_ex(context, encrypted.data() + written, &last), 1);
    EVP_CIPHER_CTX_free(context);
    // Cuts the buffer to what was written. A DER of 294 bytes, for example, gets 310 bytes of
    // room; the update writes 288, the final call 16, and 304 remain.
    encrypted.resize(static_cast<std::size_t>(written + last));

    const ByteBuffer plain = openssl::decrypt(aesKey, aes_mode_t::aes_128_ecb, encrypted);
    ASSERT_EQ(plain.size(), encrypted.size());
    // With PKCS#7 the last byte holds the number of padding bytes, 10 in the example of 294 bytes
    // padded to 304.
    const std::uint8_t padding = plain.back();
    EXPECT_EQ(plain.size() - padding, der.size());
    const openssl::RsaPublicKey key(plain, openssl::Der());
    EXPECT_EQ(openssl::RsaPublicKey::serialize(key, openssl::Der()), ByteBuffer(der.begin(), der.end()));
}

}  // namespace
