/*
 * Generates throwaway RSA keys and signs EMV certificates with them through OpenSSL. The chain
 * builder makes three keys, then has each lower key certified by the one above it: certify splits
 * the modulus, hashes the fields with the whole key and signs the result, handing back the part
 * that did not fit as the remainder. Signing and recovery share one unpadded RSA routine and
 * differ only in the OpenSSL functions passed to it.
 */
#include "support/EmvCertificates.hpp"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <memory>
#include <stdexcept>

namespace orv::test {
namespace {

using framework::memory::ByteBuffer;

// Certificate bytes around the certified modulus: header, SHA-1 hash and trailer.
constexpr std::size_t issuer_certificate_overhead = 36;
// One byte 6A, 20 field bytes, 20 hash bytes and one byte BC make 42; the issuer's form has 14
// field bytes, hence 36.
constexpr std::size_t icc_certificate_overhead = 42;
constexpr std::size_t pan_field_size = 10;

[[noreturn]] void fail(const char* what)
{
    char text[256];
    // Takes the oldest entry off OpenSSL's error queue, so this must run before another OpenSSL
    // call adds to or clears it.
    ERR_error_string_n(ERR_get_error(), text, sizeof(text));
    throw std::runtime_error(std::string(what) + ": " + text);
}

struct CtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const noexcept { EVP_PKEY_CTX_free(ctx); }
};
using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;

TestKey rsaKeyWithExponentThree(int bits)
{
    Ctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    std::unique_ptr<BIGNUM, decltype(&BN_free)> exponent(BN_new(), BN_free);
    // Must start as null, so that EVP_PKEY_generate allocates the key itself.
    EVP_PKEY* key = nullptr;
    if (!ctx || !exponent || BN_set_word(exponent.get(), 3) != 1 || EVP_PKEY_keygen_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) <= 0 ||
        EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), exponent.get()) <= 0 || EVP_PKEY_generate(ctx.get(), &key) <= 0) {
        fail("RSA key generation");
    }
    return TestKey(key);
}

using RsaInit = int (*)(EVP_PKEY_CTX*);
using RsaOperation = int (*)(EVP_PKEY_CTX*, unsigned char*, std::size_t*, const unsigned char*, std::size_t);

// One raw RSA operation (no padding): decryption is the private one, encryption the public.
ByteBuffer rsaRaw(EVP_PKEY* key, const ByteBuffer& data, RsaInit init, RsaOperation operation)
{
    Ctx ctx(EVP_PKEY_CTX_new(key, nullptr));
    std::size_t size = 0;
    // The first call of the operation has no output buffer and only reports the size needed; the
    // second one does the work.
    if (!ctx || init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) <= 0 ||
        operation(ctx.get(), nullptr, &size, data.data(), data.size()) <= 0) {
        fail("raw RSA operation");
    }
    ByteBuffer out;
    out.resize(size);
    if (operation(ctx.get(), out.data(), &size, data.data(), data.size()) <= 0) {
        fail("raw RSA operation");
    }
    // The second call sets size to the bytes really written, which may be fewer than first
    // reported.
    out.resize(size);
    return out;
}

// The issuer "signs" the certificate bytes as they are.
ByteBuffer rsaSignRaw(EVP_PKEY* key, const ByteBuffer& data)
{
    return rsaRaw(key, data, EVP_PKEY_decrypt_init, EVP_PKEY_decrypt);
}

// Header fields, certified key and trailer in EMV's layout; `fields` run from the format byte to
// the exponent length. The hash covers the fields, the whole modulus and the exponent.
ByteBuffer certify(EVP_PKEY* signer, const ByteBuffer& fields, EVP_PKEY* certified, std::size_t overhead,
                   ByteBuffer& remainder)
{
    const std::size_t size = rsaModulus(signer).size();
    const ByteBuffer modulus = rsaModulus(certified);
    // With a 128-byte CA key, 128 - 36 = 92 bytes of the 112-byte issuer modulus fit and 20 go to
    // the remainder; for the ICC key, 112 - 42 = 70 of 96 fit and 26 are left.
    const std::size_t leftmost = size - overhead;
    remainder = modulus.size() > leftmost ? modulus.substr(leftmost) : ByteBuffer();
    ByteBuffer digits = modulus.substr(0, leftmost);
    // Fills up a modulus shorter than its field; with the key sizes used here nothing is added.
    digits.append(leftmost - digits.size(), 0xBB);

    ByteBuffer hashed(fields);
    hashed.append(digits).append(remainder).append(0x03);
    // The parts add up to exactly the signer's modulus length, and the leading 6A keeps the number
    // below the modulus, whose top bit is set; raw RSA needs this.
    ByteBuffer plain{0x6A};
    plain.append(fields).append(digits).append(sha1(hashed)).append(0xBC);
    return rsaSignRaw(signer, plain);
}

ByteBuffer panField(const std::string& pan)
{
    // Two digits go into a byte, so 16 digits get four F to fill ten bytes. The PAN may have at
    // most 20 digits, or the unsigned subtraction wraps.
    std::string padded = pan;
    padded.append(2 * pan_field_size - pan.size(), 'F');
    return ByteBuffer::fromHexString(padded);
}

}  // namespace

ByteBuffer rsaModulus(EVP_PKEY* key)
{
    BIGNUM* modulus = nullptr;
    if (EVP_PKEY_get_bn_param(key, "n", &modulus) != 1) {
        fail("RSA modulus");
    }
    ByteBuffer out;
    out.resize(static_cast<std::size_t>(EVP_PKEY_get_size(key)));
    // Pads with leading zeros to the full key size, as callers derive field lengths from the
    // result.
    BN_bn2binpad(modulus, out.data(), static_cast<int>(out.size()));
    BN_free(modulus);
    return out;
}

ByteBuffer rsaRecover(EVP_PKEY* key, const ByteBuffer& certificate)
{
    return rsaRaw(key, certificate, EVP_PKEY_encrypt_init, EVP_PKEY_encrypt);
}

ByteBuffer sha1(const ByteBuffer& data)
{
    ByteBuffer out;
    out.resize(20);
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &size, EVP_sha1(), nullptr) != 1) {
        fail("SHA-1");
    }
    return out;
}

EmvCertificateChain makeEmvCertificateChain(const std::string& pan)
{
    EmvCertificateChain chain;
    chain.ca = rsaKeyWithExponentThree(emv_ca_key_bits);
    chain.issuer = rsaKeyWithExponentThree(emv_issuer_key_bits);
    chain.icc = rsaKeyWithExponentThree(emv_icc_key_bits);
    chain.issuerExponent = ByteBuffer{0x03};
    chain.iccExponent = ByteBuffer{0x03};

    // The length has to fit one byte: 112 here and 96 for the ICC key.
    const auto issuerLength = static_cast<std::uint8_t>(rsaModulus(chain.issuer.get()).size());
    // Issuer identifier (the PAN's first digits), expiry MMYY, serial, SHA-1, RSA, lengths.
    ByteBuffer issuerFields{0x02};
    issuerFields.append(panField(pan).substr(0, 4))
        .append(ByteBuffer{0x12, 0x30, 0x00, 0x00, 0x01, 0x01, 0x01, issuerLength, 0x01});
    chain.issuerCertificate = certify(chain.ca.get(), issuerFields, chain.issuer.get(), issuer_certificate_overhead,
                                      chain.issuerRemainder);

    const auto iccLength = static_cast<std::uint8_t>(rsaModulus(chain.icc.get()).size());
    ByteBuffer iccFields{0x04};
    iccFields.append(panField(pan)).append(ByteBuffer{0x12, 0x30, 0x00, 0x00, 0x02, 0x01, 0x01, iccLength, 0x01});
    chain.iccCertificate =
        certify(chain.issuer.get(), iccFields, chain.icc.get(), icc_certificate_overhead, chain.iccRemainder);
    return chain;
}

}  // namespace orv::test
