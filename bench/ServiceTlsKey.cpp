/*
 * Finds the private key of a certificate by trying the files of a folder in turn. read_pem parses
 * the certificate once, then each file as a key, and the text of the first file whose key matches
 * is returned as read. A file that yields no key is skipped, so only a fruitless search ends in
 * the second exception.
 */
#include "ServiceTlsKey.hpp"

#include "support/TempFolder.hpp"
#include "support/TestCrypto.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>

namespace orv::bench {
namespace {

// A key protected by a password is passed over instead of prompting on the terminal.
int no_password(char*, int, int, void*)
{
    return 0;
}

// Returns null when nothing parses; otherwise the caller owns the object and must free it.
template <class Object, class Read>
Object* read_pem(const std::string& pem, Read read)
{
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    Object* object = bio != nullptr ? read(bio, nullptr, no_password, nullptr) : nullptr;
    BIO_free(bio);
    ERR_clear_error();
    return object;
}

}  // namespace

std::string service_private_key_pem(const std::filesystem::path& keyFolder, const std::string& certificatePem)
{
    const std::unique_ptr<X509, decltype(&X509_free)> certificate(read_pem<X509>(certificatePem, PEM_read_bio_X509),
                                                                  X509_free);
    if (!certificate) {
        throw std::runtime_error("the service's certificate is no PEM certificate");
    }
    for (const auto& entry : std::filesystem::directory_iterator(keyFolder)) {
        const std::string pem = orv::test::readFile(entry.path());
        const orv::test::TestKey key(read_pem<EVP_PKEY>(pem, PEM_read_bio_PrivateKey));
        if (key && X509_check_private_key(certificate.get(), key.get()) == 1) {
            return pem;
        }
        // A mismatched key leaves an entry in OpenSSL's error queue, which later calls on this
        // thread could mistake for their own failure.
        ERR_clear_error();
    }
    throw std::runtime_error("no key in " + keyFolder.string() + " belongs to the service's certificate");
}

}  // namespace orv::bench
