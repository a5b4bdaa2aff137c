#include "windows/crypto/CertificateUtils.hpp"
#include "windows/crypto/CryptoException.hpp"
#include "windows/crypto/CryptoStorageProvider.hpp"
#include "framework/logging/Log.hpp"

#include "TestCertificates.hpp"
#include "support/TempDataFolder.hpp"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>

namespace {

using namespace windows::crypto;

std::string entry_text(X509_NAME* name, int index)
{
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, index);
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
    std::string text(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    return std::string(OBJ_nid2sn(OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)))) + "=" + text;
}

class SelfSignedCertificate : public ::testing::Test {
protected:
    orv::test::TempDataFolder data_;
    CryptoStorageProvider provider_;
    CryptoKey key_ = provider_.createKey(L"Orvanta Key");
};

TEST_F(SelfSignedCertificate, CarriesTheSubjectTheLoopbackNamesAndASha512Signature)
{
    const std::time_t before = std::time(nullptr);
    const Certificate certificate =
        key_.createSelfSignedCertificate(L"C=BE, O=Meridel, OU=Product Development, CN=orvanta, L=0a1b");
    X509* x509 = certificate.native();
    ASSERT_NE(x509, nullptr);

    X509_NAME* subject = X509_get_subject_name(x509);
    ASSERT_EQ(X509_NAME_entry_count(subject), 5);
    const std::vector<std::string> expected{"C=BE", "O=Meridel", "OU=Product Development", "CN=orvanta", "L=0a1b"};
    for (int index = 0; index < 5; ++index) {
        EXPECT_EQ(entry_text(subject, index), expected[static_cast<std::size_t>(index)]);
    }
    EXPECT_EQ(X509_NAME_cmp(subject, X509_get_issuer_name(x509)), 0);
    EXPECT_EQ(certificate.getSubjectName(), L"C=BE, O=Meridel, OU=Product Development, CN=orvanta, L=0a1b");
    EXPECT_EQ(certificate.getIssuerName(), certificate.getSubjectName());

    EXPECT_EQ(X509_get_version(x509), X509_VERSION_3);
    EXPECT_EQ(X509_get_signature_nid(x509), NID_sha512WithRSAEncryption);
    EXPECT_EQ(X509_verify(x509, key_.native()), 1);
    EXPECT_TRUE(key_.belongsTo(certificate));

    // One extension only: the critical alternative names, host name then IPv4 address.
    ASSERT_EQ(X509_get_ext_count(x509), 1);
    const X509_EXTENSION* extension = X509_get_ext(x509, 0);
    EXPECT_EQ(OBJ_obj2nid(X509_EXTENSION_get_object(const_cast<X509_EXTENSION*>(extension))), NID_subject_alt_name);
    EXPECT_EQ(X509_EXTENSION_get_critical(extension), 1);
    auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(x509, NID_subject_alt_name, nullptr, nullptr));
    ASSERT_NE(names, nullptr);
    ASSERT_EQ(sk_GENERAL_NAME_num(names), 2);
    const GENERAL_NAME* dns = sk_GENERAL_NAME_value(names, 0);
    const GENERAL_NAME* ip = sk_GENERAL_NAME_value(names, 1);
    ASSERT_EQ(dns->type, GEN_DNS);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(dns->d.dNSName))), "localhost");
    ASSERT_EQ(ip->type, GEN_IPADD);
    EXPECT_EQ(std::vector<unsigned char>(ASN1_STRING_get0_data(ip->d.iPAddress),
                                         ASN1_STRING_get0_data(ip->d.iPAddress) + ASN1_STRING_length(ip->d.iPAddress)),
              (std::vector<unsigned char>{127, 0, 0, 1}));
    GENERAL_NAMES_free(names);

    // Valid from now for one calendar year, with a positive random serial.
    EXPECT_GE(certificate.getNotBefore(), before - 1);
    EXPECT_LE(certificate.getNotBefore(), std::time(nullptr) + 1);
    const std::time_t days = (certificate.getNotAfter() - certificate.getNotBefore()) / (24 * 3600);
    EXPECT_TRUE(days == 365 || days == 366) << days;
    const ASN1_INTEGER* serial = X509_get0_serialNumber(x509);
    EXPECT_EQ(ASN1_STRING_type(serial), V_ASN1_INTEGER);
    EXPECT_EQ(ASN1_STRING_length(serial), 16);

    EXPECT_EQ(certificate.getIdentifier(), (std::vector<std::uint8_t>{0x0A, 0x1B}));
}

TEST_F(SelfSignedCertificate, HashAndEncodingAreThoseOfTheDerCertificate)
{
    const Certificate certificate = key_.createSelfSignedCertificate(L"CN=orvanta");
    const framework::memory::ByteBuffer der = certificate.getEncoded();
    std::vector<std::uint8_t> sha1(20);
    unsigned int length = 0;
    ASSERT_EQ(EVP_Digest(der.data(), der.size(), sha1.data(), &length, EVP_sha1(), nullptr), 1);
    EXPECT_EQ(certificate.getHash(), sha1);

    const unsigned char* cursor = der.data();
    X509* decoded = d2i_X509(nullptr, &cursor, static_cast<long>(der.size()));
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(X509_cmp(decoded, certificate.native()), 0);
    X509_free(decoded);
}

TEST_F(SelfSignedCertificate, SubjectThatIsNotAnX500NameIsRefused)
{
    for (const wchar_t* subject : {L"", L"CN", L"XX=orvanta", L"CN=orvanta,", L"C=BEL", L"CN=\"open", L"=x"}) {
        try {
            key_.createSelfSignedCertificate(subject);
            ADD_FAILURE() << "accepted " << framework::logging::to_utf8(subject);
        } catch (const CryptoException& failure) {
            EXPECT_STREQ(failure.what(), "Failed to convert the string to a x509 string.");
            EXPECT_EQ(failure.code(), CRYPT_E_INVALID_X500_STRING);
        }
    }
}

TEST_F(SelfSignedCertificate, NameTextQuotesValuesAndJoinsMultiValuedNames)
{
    const Certificate certificate =
        key_.createSelfSignedCertificate(L"CN=\"a, b\" + O=x; L=\"say \"\"hi\"\"\",ST=Brabant , E=me@example.org");
    X509_NAME* subject = X509_get_subject_name(certificate.native());
    ASSERT_EQ(X509_NAME_entry_count(subject), 5);
    // DER sorts the values of one RDN by their encoding.
    EXPECT_EQ(entry_text(subject, 0), "O=x");
    EXPECT_EQ(entry_text(subject, 1), "CN=a, b");
    EXPECT_EQ(X509_NAME_ENTRY_set(X509_NAME_get_entry(subject, 1)), X509_NAME_ENTRY_set(X509_NAME_get_entry(subject, 0)));
    EXPECT_EQ(entry_text(subject, 2), "L=say \"hi\"");
    EXPECT_EQ(certificate.getSubjectName(),
              L"O=x + CN=\"a, b\", L=\"say \"\"hi\"\"\", S=Brabant, E=me@example.org");
}

struct IdentifierCase {
    std::string subject;
    std::vector<std::uint8_t> serial;
    std::vector<std::uint8_t> identifier;
};

TEST_F(SelfSignedCertificate, IdentifierComesFromTheLocalityOrElseTheSerial)
{
    const std::vector<IdentifierCase> cases{
        {"C=BE, CN=orvanta, L=0a1b", {0x7F}, {0x0A, 0x1B}},
        {"C=BE, CN=orvanta", {0x01, 0x02}, {0x01, 0x02}},
        {"C=BE, CN=orvanta", {0x80, 0x01}, {0x00, 0x80, 0x01}},
        {"CN=orvanta, L=0a1", {0x01}, {0x0A, 0x01}},
        {"CN=orvanta, L=zz9F", {0x01}, {0x00, 0x9F}},
        {"CN=orvanta, L=1g", {0x01}, {0x01}},
    };
    for (const IdentifierCase& entry : cases) {
        orv::test::CertificateFields fields;
        fields.subject = entry.subject;
        fields.serial = entry.serial;
        EXPECT_EQ(orv::test::makeCertificate(key_, fields).getIdentifier(), entry.identifier) << entry.subject;
    }
}

TEST(CertificateUtils, HexTextIsLowerCaseWithoutSeparators)
{
    EXPECT_EQ(to_hex_string({0x0A, 0xFF}), "0aff");
    EXPECT_EQ(to_hex_string({0x00, 0x01, 0xAB}), "0001ab");
    EXPECT_EQ(to_hex_string({}), "");
}

TEST_F(SelfSignedCertificate, DuplicateOutlivesTheOriginalAndEmptyCertificatesRefuseAccess)
{
    Certificate original = key_.createSelfSignedCertificate(L"CN=orvanta");
    const std::vector<std::uint8_t> hash = original.getHash();
    const Certificate copy = original.duplicate();
    original.release();
    EXPECT_TRUE(original.empty());
    EXPECT_EQ(copy.getHash(), hash);
    EXPECT_THROW(original.getHash(), CryptoException);
    EXPECT_THROW(original.getSubjectName(), CryptoException);
}

}  // namespace
