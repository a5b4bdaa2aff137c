#include "BeidServiceRig.hpp"

#include "openssl-wrapper/certificate/SslCertificate.hpp"
#include "support/TestCrypto.hpp"

#include <algorithm>

namespace orv::test {
namespace {

web::json::value bodyOf(const HttpsReply& reply)
{
    try {
        return reply.json();
    } catch (const web::json::json_exception&) {
        return web::json::value::null();
    }
}

}  // namespace

int codeOf(const HttpsReply& reply)
{
    const auto body = bodyOf(reply);
    return body.is_object() && body.has_integer_field("code") ? body.at("code").as_integer() : -1;
}

web::json::value dataOf(const HttpsReply& reply)
{
    const auto body = bodyOf(reply);
    return body.is_object() && body.has_field("data") ? body.at("data") : web::json::value::null();
}

std::vector<std::string> keysOf(const web::json::value& object)
{
    std::vector<std::string> keys;
    if (object.is_object()) {
        for (const auto& member : object.as_object()) {
            keys.push_back(member.first);
        }
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

bool verifies(const web::json::value& certificateBase64, const char* digestName,
              const framework::memory::ByteBuffer& hash, const framework::memory::ByteBuffer& signature)
{
    using framework::memory::ByteBuffer;
    openssl::Certificate certificate(ByteBuffer::fromBase64String(certificateBase64.as_string()));
    const auto key = certificate.publicKey();
    return rsaPkcs1Verify(key.get(), Bytes(hash.begin(), hash.end()), Bytes(signature.begin(), signature.end()),
                          digestName);
}

bool sent(const std::vector<std::string>& journal, const std::string& prefix)
{
    return std::any_of(journal.begin(), journal.end(),
                       [&](const std::string& command) { return command.rfind(prefix, 0) == 0; });
}

}  // namespace orv::test
