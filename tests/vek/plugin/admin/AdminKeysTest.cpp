// The administration server's keys on the running service: the first key trusted on first use,
// later ones only with a token, and a namespaced key sent encrypted for the service certificate.
#include "vek/plugin/admin/AdminRig.hpp"

#include "framework/memory/ByteBuffer.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <ctime>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using framework::memory::ByteBuffer;
using orv::test::AdminRig;
using orv::test::jwt_claims;
using orv::test::JwtSigner;

std::string base64(const orv::test::Bytes& bytes)
{
    return ByteBuffer(bytes.begin(), bytes.end()).toBase64String();
}

// AES-128-ECB with PKCS#7 padding, as the administration server encrypts its key.
orv::test::Bytes aes_encrypt(const orv::test::Bytes& key, const orv::test::Bytes& plain, bool pad = true)
{
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    // PKCS#7 adds 1 to 16 bytes, so 16 spare bytes are enough: 20 bytes of input encrypt to 32,
    // and 32 bytes fill the buffer with 48.
    orv::test::Bytes cipher(plain.size() + 16);
    int written = 0;
    int last = 0;
    EVP_EncryptInit_ex(context, EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
    // Padding is set after the init call, which sets up the context for the cipher. With padding
    // off, the input length must be a multiple of 16 or the final step fails; encryptedKeyBody
    // fills its input up for that case.
    EVP_CIPHER_CTX_set_padding(context, pad ? 1 : 0);
    EVP_EncryptUpdate(context, cipher.data(), &written, plain.data(), static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(context, cipher.data() + written, &last);
    EVP_CIPHER_CTX_free(context);
    // The update call reports the whole blocks it wrote and the final call the rest. Without this
    // cut, unused buffer bytes would be sent as ciphertext.
    cipher.resize(static_cast<std::size_t>(written + last));
    return cipher;
}

class AdminKeysTest : public ::testing::Test {
protected:
    std::string certificateBody(const JwtSigner& key) const
    {
        // Despite the field's name, the value is the bare public key in DER form, as Base64, which
        // needs no JSON escaping.
        return R"({"certificate":")" + base64(key.publicKeyDer()) + R"("})";
    }

    // The body of a v2 key: the new key under a fresh AES key, that one for the service key.
    std::string encryptedKeyBody(const std::string& ns, const JwtSigner& key, bool pad = true) const
    {
        // The service key is fetched from the running service, so rig.start() must come before
        // this method.
        const auto service = rig.call("GET", "/v2/admin/certificate/ssl");
        const ByteBuffer der = ByteBuffer::fromBase64String(service.json().at("data").as_string());
        // d2i_PUBKEY moves the pointer it is given past the bytes it has read, so it gets a
        // variable of its own.
        const unsigned char* cursor = der.data();
        orv::test::TestKey serviceKey(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der.size())));
        orv::test::Bytes aesKey(16);
        RAND_bytes(aesKey.data(), 16);
        const auto encryptedAesKey =
            orv::test::encryptWithOpensslProgram(serviceKey.get(), std::string(aesKey.begin(), aesKey.end()));
        orv::test::Bytes plain = key.publicKeyDer();
        // Fills the key with zeros to the next multiple of 16, always adding at least one: 294
        // bytes become 288 + 16 = 304. The last decrypted byte is then 0, which PKCS#7 never
        // allows, as its padding bytes run from 1 to 16.
        if (!pad) {
            plain.resize(plain.size() / 16 * 16 + 16, 0);
        }
        // The namespace goes into the JSON unescaped, so it must hold no quotes or backslashes;
        // names such as "../x" pass through unchanged.
        return R"({"ns":")" + ns + R"(","encryptedAesKey":")" + base64(encryptedAesKey) +
               R"(","encryptedPublicKey":")" + base64(aes_encrypt(aesKey, plain, pad)) + R"("})";
    }

    std::string tokenOf(const JwtSigner& key, const std::string& ns = {}) const
    {
        // The token is valid for ten minutes from now and carries the uid that rig.start() has
        // read, so it must be made after the start.
        return key.token(jwt_claims(rig.uid, std::time(nullptr) + 600, "12", ns));
    }

    AdminRig rig;
};

TEST_F(AdminKeysTest, TheFirstKeyIsStoredWithoutATokenAndEveryLaterChangeNeedsOne)
{
    // The rig's constructor has already written both keys. They are removed before the start so
    // that the service comes up without any.
    fs::remove(rig.service.dataFolder() / "certificate.crt");
    fs::remove(rig.service.dataFolder() / "acme.crt");
    rig.start();
    const JwtSigner other;
    EXPECT_EQ(rig.call("DELETE", "/v1/admin/certificate").json().at("code").as_integer(), 201);

    // No token is passed here: with no default key stored, the request is accepted as it is.
    ASSERT_EQ(rig.call("PUT", "/v1/admin/certificate", certificateBody(rig.signer)).status, 200);
    const auto stored = rig.call("GET", "/v1/admin/certificate");
    EXPECT_EQ(stored.json().at("data").as_string(), base64(rig.signer.publicKeyDer()));

    const auto refused = rig.call("PUT", "/v1/admin/certificate", certificateBody(other));
    EXPECT_EQ(refused.status, 401);
    // This 200 is the code in the reply's body, not the HTTP status, which is 401.
    EXPECT_EQ(refused.json().at("code").as_integer(), 200);
    EXPECT_EQ(rig.call("PUT", "/v2/admin/certificate", "{}").status, 401);
    EXPECT_EQ(rig.call("GET", "/v1/admin/certificate").json().at("data").as_string(),
              base64(rig.signer.publicKeyDer()));

    // The token of the key still in force authorises its own replacement. From then on the roles
    // are swapped: tokens of the new key pass and those of the old one get 401.
    ASSERT_EQ(rig.call("PUT", "/v1/admin/certificate", certificateBody(other), tokenOf(rig.signer)).status, 200);
    EXPECT_EQ(rig.call("POST", "/v1/admin/manage", "", tokenOf(other)).status, 200);
    EXPECT_EQ(rig.call("POST", "/v1/admin/manage", "", tokenOf(rig.signer)).status, 401);
}

TEST_F(AdminKeysTest, AnEncryptedKeyVerifiesTheTokensOfItsNamespace)
{
    rig.start();
    const auto ssl = rig.call("GET", "/v2/admin/certificate/ssl");
    ASSERT_EQ(ssl.status, 200) << ssl.body;
    EXPECT_EQ(rig.call("GET", "/v2/admin/certificate/device").json().at("data"), ssl.json().at("data"));

    const JwtSigner acme;
    // The request is authorised by the default key, while its body carries the new key for the
    // namespace.
    const auto reply = rig.call("PUT", "/v2/admin/certificate", encryptedKeyBody("acme", acme), tokenOf(rig.signer));
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_TRUE(fs::exists(rig.service.dataFolder() / "acme.crt"));
    // The rig stores its own key as acme.crt before the start, so it is this token, signed by the
    // new key, that shows the replacement took effect.
    EXPECT_EQ(rig.call("POST", "/v1/admin/manage", "", tokenOf(acme, "acme")).status, 200);
    // Without its namespace the token is checked with the default key.
    EXPECT_EQ(rig.call("POST", "/v1/admin/manage", "", tokenOf(acme)).json().at("code").as_integer(), 203);

    const auto listed = rig.call("GET", "/v2/admin/certificate/ds").json().at("data").as_array();
    std::vector<std::string> names;
    for (const auto& entry : listed) {
        names.push_back(entry.at("ns").as_string());
    }
    // Sorted so that the check doesn't depend on the order of the list. The default key appears
    // under "certificate", the stem of its file name.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"acme", "certificate"}));
    const auto all = rig.call("GET", "/v2/admin/certificate").json().at("data");
    EXPECT_EQ(all.at("ssl"), ssl.json().at("data"));
    EXPECT_EQ(all.at("ds").size(), 2u);

    // A namespace that is no plain name is refused before anything is decrypted.
    for (const std::string ns : {"../x", "a/b", ".."}) {
        // The token and the encrypted key are both good here, so the namespace alone causes the
        // refusal.
        const auto bad = rig.call("PUT", "/v2/admin/certificate", encryptedKeyBody(ns, acme), tokenOf(rig.signer));
        EXPECT_EQ(bad.status, 412) << ns;
        EXPECT_EQ(bad.json().at("code").as_integer(), 801) << ns;
        const auto removal =
            rig.call("DELETE", "/v2/admin/certificate", R"({"ns":")" + ns + R"("})", tokenOf(rig.signer));
        EXPECT_EQ(removal.json().at("code").as_integer(), 801) << ns;
    }
    // A key whose padding is wrong is not stored.
    const JwtSigner unpadded;
    EXPECT_EQ(
        rig.call("PUT", "/v2/admin/certificate", encryptedKeyBody("beta", unpadded, false), tokenOf(rig.signer)).status,
        412);
    EXPECT_FALSE(fs::exists(rig.service.dataFolder() / "beta.crt"));

    ASSERT_EQ(rig.call("DELETE", "/v2/admin/certificate", R"({"ns":"acme"})", tokenOf(rig.signer)).status, 200);
    EXPECT_FALSE(fs::exists(rig.service.dataFolder() / "acme.crt"));
    // Once its key is gone, the namespace doesn't fall back to the default key: that would give
    // 203, as for the token without a namespace above, and not 201.
    EXPECT_EQ(rig.call("POST", "/v1/admin/manage", "", tokenOf(acme, "acme")).json().at("code").as_integer(), 201);
}

}  // namespace
