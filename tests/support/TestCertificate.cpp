/*
 * Makes a self-signed RSA certificate for a TLS server on the loopback address and returns it with
 * its key as PEM text, either new on each call or as one copy shared by the whole process.
 */
#include "support/TestCertificate.hpp"

#include "support/TestCrypto.hpp"

#include <openssl/x509v3.h>

namespace orv::test {

TestCertificate generate_test_certificate(const std::string& commonName)
{
    const TestKey key = generateRsaKey();
    // Its own trust anchor, for a server on the loopback address.
    const CertificateExtensions extensions = {
        {NID_basic_constraints, "critical,CA:TRUE"},
        {NID_key_usage, "critical,digitalSignature,keyEncipherment,keyCertSign"},
        {NID_ext_key_usage, "serverAuth"},
        {NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
    };
    const Bytes der = makeCertificateDer(key.get(), {0x01}, commonName, 30, extensions);
    return TestCertificate{certificateDerToPem(der), privateKeyPem(key.get())};
}

const TestCertificate& test_certificate()
{
    // A function-local static is initialised once even when several threads arrive together; the
    // reference stays valid until the program exits.
    static const TestCertificate certificate = generate_test_certificate();
    return certificate;
}

}  // namespace orv::test
