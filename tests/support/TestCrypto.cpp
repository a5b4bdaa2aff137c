/*
 * Wraps OpenSSL for tests: it generates keys, encodes them as DER or PEM, issues certificates,
 * signs and verifies, and computes an HMAC. Keys come from the two generate functions as owning
 * TestKey values and are passed on as borrowed EVP_PKEY pointers, which the functions here do not
 * free. PEM output is written to a memory BIO and copied out by bioText. Most OpenSSL failures go
 * through fail, which throws with the library's own error text. RSA encryption alone is left to
 * the openssl program, run on files in a temporary folder.
 */
#include "support/TestCrypto.hpp"

#include "support/ChildProcess.hpp"
#include "support/TempFolder.hpp"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace orv::test {
namespace {

// Takes the oldest entry off the thread's OpenSSL error queue, so an entry left behind by an
// earlier call would be reported in place of the real cause.
[[noreturn]] void fail(const char* what)
{
    char text[256];
    ERR_error_string_n(ERR_get_error(), text, sizeof(text));
    throw std::runtime_error(std::string(what) + ": " + text);
}

// The free function is a template argument, so the deleter has no state and a std::unique_ptr with
// it needs no function pointer at run time.
template <class T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const noexcept { Free(p); }
};
using BioOwner = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;
using X509Owner = std::unique_ptr<X509, Freer<X509, X509_free>>;

// BIO_get_mem_data only lends its buffer; the returned string is a copy that outlives the BIO.
std::string bioText(BIO* bio)
{
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(length));
}

}  // namespace

void PkeyFree::operator()(EVP_PKEY* key) const noexcept
{
    EVP_PKEY_free(key);
}

TestKey generateRsaKey(int bits)
{
    TestKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits)));
    if (!key) {
        fail("RSA key generation");
    }
    return key;
}

TestKey generateEcKey()
{
    TestKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key) {
        fail("EC key generation");
    }
    return key;
}

Bytes publicKeyDer(EVP_PKEY* key)
{
    // Given a null pointer, i2d_PUBKEY allocates the buffer itself and returns its length, so the
    // bytes are copied and the buffer released with OPENSSL_free.
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(key, &der);
    if (length <= 0) {
        fail("i2d_PUBKEY");
    }
    Bytes result(der, der + length);
    OPENSSL_free(der);
    return result;
}

std::string publicKeyPem(EVP_PKEY* key)
{
    BioOwner bio(BIO_new(BIO_s_mem()));
    if (PEM_write_bio_PUBKEY(bio.get(), key) != 1) {
        fail("PEM_write_bio_PUBKEY");
    }
    return bioText(bio.get());
}

std::string rsaPublicKeyPkcs1Pem(EVP_PKEY* key)
{
    // For an RSA key "type-specific" selects the PKCS#1 structure instead of the
    // SubjectPublicKeyInfo that publicKeyPem writes.
    OSSL_ENCODER_CTX* context =
        OSSL_ENCODER_CTX_new_for_pkey(key, EVP_PKEY_PUBLIC_KEY, "PEM", "type-specific", nullptr);
    BioOwner bio(BIO_new(BIO_s_mem()));
    const bool ok = context != nullptr && OSSL_ENCODER_to_bio(context, bio.get()) == 1;
    // Freed before the result is looked at, so that the throwing path does not leak it; freeing
    // null is allowed.
    OSSL_ENCODER_CTX_free(context);
    if (!ok) {
        fail("PKCS#1 public key encoding");
    }
    return bioText(bio.get());
}

std::string privateKeyPem(EVP_PKEY* key)
{
    BioOwner bio(BIO_new(BIO_s_mem()));
    // No cipher and no passphrase are given, so the key is written unencrypted.
    if (PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        fail("PEM_write_bio_PrivateKey");
    }
    return bioText(bio.get());
}

// Self-signed means that the same key is both subject and signer and that no issuer certificate is
// passed. With authority false no basic constraints are added.
Bytes makeCertificateDer(EVP_PKEY* key, const Bytes& serial, const std::string& commonName, int validDays)
{
    return issueCertificateDer(key, commonName, serial, key, {}, false, validDays);
}

Bytes issueCertificateDer(EVP_PKEY* key, const std::string& commonName, const Bytes& serial, EVP_PKEY* issuerKey,
                          const Bytes& issuerCertificateDer, bool authority, int validDays)
{
    X509Owner certificate(X509_new());
    // The serial number goes in as the DER of an INTEGER with these content octets.
    Bytes integer{0x02, static_cast<std::uint8_t>(serial.size())};
    // Serial {0x01} gives the bytes 02 01 01: tag, length, content. The length is a single
    // short-form octet, so a serial must stay below 128 octets.
    integer.insert(integer.end(), serial.begin(), serial.end());
    const unsigned char* cursor = integer.data();
    ASN1_INTEGER* number = d2i_ASN1_INTEGER(nullptr, &cursor, static_cast<long>(integer.size()));
    if (!certificate || number == nullptr || X509_set_version(certificate.get(), 2) != 1 ||
        X509_set_serialNumber(certificate.get(), number) != 1) {
        // X509_set_serialNumber copies the number, so it is released on both paths; it may be null
        // here, which the free function accepts.
        ASN1_INTEGER_free(number);
        fail("certificate serial");
    }
    ASN1_INTEGER_free(number);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    // The cast makes the whole product a long; 30 days give 2,592,000 seconds.
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), static_cast<long>(validDays) * 24 * 3600);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Orvanta Test"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    X509Owner issuer;
    // The issuer certificate supplies the issuer name and the extension context; the signature
    // depends on issuerKey alone, and nothing here compares the two keys.
    if (!issuerCertificateDer.empty()) {
        const unsigned char* issuerCursor = issuerCertificateDer.data();
        issuer.reset(d2i_X509(nullptr, &issuerCursor, static_cast<long>(issuerCertificateDer.size())));
        if (!issuer) {
            fail("issuer certificate");
        }
    }
    // A borrowed pointer into either certificate, so `issuer` has to stay alive until the name has
    // been copied below.
    X509_NAME* issuerName = issuer ? X509_get_subject_name(issuer.get()) : name;
    if (authority) {
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, issuer ? issuer.get() : certificate.get(), certificate.get(), nullptr, nullptr, 0);
        X509_EXTENSION* extension =
            X509V3_EXT_conf_nid(nullptr, &context, NID_basic_constraints, "critical,CA:TRUE");
        if (extension == nullptr || X509_add_ext(certificate.get(), extension, -1) != 1) {
            X509_EXTENSION_free(extension);
            fail("basic constraints");
        }
        X509_EXTENSION_free(extension);
    }
    // X509_sign comes last in the chain because it covers the names, key and extensions. It
    // returns the signature's size, hence the test for <= 0 where the setters are compared with 1.
    if (X509_set_issuer_name(certificate.get(), issuerName) != 1 || X509_set_pubkey(certificate.get(), key) != 1 ||
        X509_sign(certificate.get(), issuerKey, EVP_sha256()) <= 0) {
        fail("certificate signature");
    }
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate.get(), &der);
    if (length <= 0) {
        fail("i2d_X509");
    }
    Bytes result(der, der + length);
    OPENSSL_free(der);
    return result;
}

namespace {

// A PKCS#1 v1.5 context of the key for signing or verifying; with a digest name OpenSSL puts
// that digest's DigestInfo around the input, without one the input is taken as it is.
EVP_PKEY_CTX* pkcs1_context(EVP_PKEY* key, const char* digestName, bool signing)
{
    // The padding and digest can be set only after the sign or verify operation has been
    // initialised, so the order of these conditions matters. The caller owns the returned context
    // and must free it.
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key, nullptr);
    const bool ok = context != nullptr &&
                    (signing ? EVP_PKEY_sign_init(context) : EVP_PKEY_verify_init(context)) == 1 &&
                    EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) == 1 &&
                    (digestName == nullptr ||
                     EVP_PKEY_CTX_set_signature_md(context, EVP_get_digestbyname(digestName)) == 1);
    if (!ok) {
        EVP_PKEY_CTX_free(context);
        fail("PKCS#1 context");
    }
    return context;
}

}  // namespace

Bytes rsaPkcs1Sign(EVP_PKEY* key, const Bytes& input, const char* digestName)
{
    EVP_PKEY_CTX* context = pkcs1_context(key, digestName, true);
    size_t length = 0;
    Bytes signature;
    // The first call, without an output buffer, only asks for the largest possible size; the
    // second signs and stores the real length, to which the vector is then cut.
    bool ok = EVP_PKEY_sign(context, nullptr, &length, input.data(), input.size()) == 1;
    if (ok) {
        signature.resize(length);
        ok = EVP_PKEY_sign(context, signature.data(), &length, input.data(), input.size()) == 1;
        signature.resize(length);
    }
    EVP_PKEY_CTX_free(context);
    if (!ok) {
        fail("EVP_PKEY_sign");
    }
    return signature;
}

bool rsaPkcs1Verify(EVP_PKEY* key, const Bytes& input, const Bytes& signature, const char* digestName)
{
    EVP_PKEY_CTX* context = pkcs1_context(key, digestName, false);
    // A wrong signature and an error during verification both count as false; only a context that
    // can't be set up raises an exception.
    const bool ok = EVP_PKEY_verify(context, signature.data(), signature.size(), input.data(), input.size()) == 1;
    EVP_PKEY_CTX_free(context);
    // A rejected signature leaves entries in the error queue, which a later fail would otherwise
    // report as its own.
    ERR_clear_error();
    return ok;
}

std::string certificateDerToPem(const Bytes& der)
{
    const unsigned char* cursor = der.data();
    X509Owner certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
    BioOwner bio(BIO_new(BIO_s_mem()));
    if (!certificate || PEM_write_bio_X509(bio.get(), certificate.get()) != 1) {
        fail("PEM_write_bio_X509");
    }
    return bioText(bio.get());
}

std::string hmacSha256Base64(const std::string& keyHex, const std::string& text)
{
    Bytes key;
    // Two digits make one byte: "0aff" becomes 0x0a, 0xff. A single digit left at the end is not
    // used.
    for (std::size_t i = 0; i + 1 < keyHex.size(); i += 2) {
        key.push_back(static_cast<unsigned char>(std::stoi(keyHex.substr(i, 2), nullptr, 16)));
    }
    unsigned char digest[32];
    size_t length = 0;
    if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.data(), key.size(),
                  reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest, sizeof digest, &length) ==
        nullptr) {
        throw std::runtime_error("HMAC failed");
    }
    // The 32 digest bytes become 44 Base64 characters plus a terminating zero, which fits in 64;
    // the returned count leaves out the zero.
    unsigned char encoded[64];
    const int written = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
    return std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(written));
}

Bytes signSha256(EVP_PKEY* key, const std::string& message)
{
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    size_t length = 0;
    Bytes signature;
    // Hashing and signing happen in one step, so the message is passed whole. As in rsaPkcs1Sign,
    // the first EVP_DigestSign call only finds the size.
    bool ok = context != nullptr && EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key) == 1 &&
              EVP_DigestSign(context, nullptr, &length,
                             reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
    if (ok) {
        signature.resize(length);
        ok = EVP_DigestSign(context, signature.data(), &length,
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
        signature.resize(length);
    }
    EVP_MD_CTX_free(context);
    if (!ok) {
        fail("EVP_DigestSign");
    }
    return signature;
}

Bytes encryptWithOpensslProgram(EVP_PKEY* key, const std::string& plain, const std::string& padding)
{
    // The folder and the plain text in it vanish when this object goes out of scope, so the result
    // is read into memory before the return.
    const TempFolder files;
    writeFile(files / "public.pem", publicKeyPem(key));
    writeFile(files / "plain.bin", plain);
    // With padding "none" RSA takes exactly one block, so `plain` must be as long as the modulus:
    // 256 bytes for a 2048-bit key.
    ChildProcess openssl({"openssl", "pkeyutl", "-encrypt", "-pubin", "-inkey", (files / "public.pem").string(),
                          "-pkeyopt", "rsa_padding_mode:" + padding, "-in", (files / "plain.bin").string(), "-out",
                          (files / "cipher.bin").string()});
    if (openssl.wait(std::chrono::seconds(30)) != 0) {
        throw std::runtime_error("openssl pkeyutl failed");
    }
    const std::string cipher = readFile(files / "cipher.bin");
    return Bytes(cipher.begin(), cipher.end());
}

}  // namespace orv::test
