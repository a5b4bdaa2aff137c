/*
 * Builds a two-level certificate chain in memory: a self-signed root made in the constructor, and
 * server certificates signed with the root's key on request. Both take the same path:
 * make_certificate fills in the fields, add_extension appends the extensions, X509_sign seals the
 * result and to_pem turns it into text. Signing has to come last because the signature covers
 * everything set before it.
 */
#include "support/TestCertificates.hpp"

#include "support/TempFolder.hpp"
#include "support/TestCrypto.hpp"

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace orv::test {
namespace {

void check(bool ok, const char* what)
{
    if (!ok) {
        throw std::runtime_error(std::string("OpenSSL failed: ") + what);
    }
}

using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

// The context lets OpenSSL look at both certificates while it parses the value. "hash" for the
// subject key identifier is computed from the certificate's public key, so make_certificate must
// have set that key first.
void add_extension(X509* certificate, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    check(extension != nullptr, "extension");
    // X509_add_ext stores a copy, so the extension is still ours to free; -1 appends it after the
    // others.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

CertPtr make_certificate(EVP_PKEY* key, const std::string& commonName, X509* issuer, long serial)
{
    CertPtr certificate(X509_new(), &X509_free);
    check(certificate != nullptr, "X509_new");
    // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
    // Starting an hour in the past keeps a small clock difference from making the certificate "not
    // yet valid".
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Orvanta Tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    // Without an issuer the certificate names itself, which works only because the subject entries
    // are already in place.
    X509_set_issuer_name(certificate.get(), issuer ? X509_get_subject_name(issuer) : name);
    return certificate;
}

std::string to_pem(X509* certificate)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    check(PEM_write_bio_X509(bio.get(), certificate) == 1, "PEM_write_bio_X509");
    char* data = nullptr;
    // The pointer leads into the BIO's own memory, so the text is copied before the BIO is freed.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

struct TestCertificateAuthority::impl {
    TestKey key;
    CertPtr certificate{nullptr, &X509_free};
    // Starts at 2 because the root itself has serial 1; mutable so that the const
    // issueServerCertificate can advance it.
    mutable long nextSerial = 2;
};

TestCertificateAuthority::TestCertificateAuthority(const std::string& commonName) : impl_(std::make_unique<impl>())
{
    impl_->key = generateEcKey();
    impl_->certificate = make_certificate(impl_->key.get(), commonName, nullptr, 1);
    X509* ca = impl_->certificate.get();
    add_extension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(ca, ca, NID_subject_key_identifier, "hash");
    check(X509_sign(ca, impl_->key.get(), EVP_sha256()) > 0, "X509_sign");
    certificatePem_ = to_pem(ca);
}

// Defaulted here, where impl is a complete type, as std::unique_ptr needs that to delete it.
TestCertificateAuthority::~TestCertificateAuthority() = default;

TestCertificateAuthority::Issued TestCertificateAuthority::issueServerCertificate(
    const std::vector<std::string>& subjectAltNames) const
{
    const TestKey key = generateEcKey();
    CertPtr certificate =
        make_certificate(key.get(), "Orvanta Test Server", impl_->certificate.get(), impl_->nextSerial++);
    std::string names;
    for (const auto& name : subjectAltNames) {
        names += (names.empty() ? "" : ",") + name;
    }
    add_extension(certificate.get(), impl_->certificate.get(), NID_basic_constraints, "critical,CA:FALSE");
    add_extension(certificate.get(), impl_->certificate.get(), NID_ext_key_usage, "serverAuth");
    add_extension(certificate.get(), impl_->certificate.get(), NID_subject_alt_name, names);
    // Signed with the authority's key; the new key only appears inside the certificate and in the
    // returned PEM.
    check(X509_sign(certificate.get(), impl_->key.get(), EVP_sha256()) > 0, "X509_sign");
    return {to_pem(certificate.get()), privateKeyPem(key.get())};
}

void TestCertificateAuthority::writeCertificate(const std::filesystem::path& path) const
{
    writeFile(path, certificatePem_);
}

}  // namespace orv::test
