/*
 * Takes the code, the data or the member names out of a service answer, treating a body that is no
 * JSON as null, so that a test meets a failed comparison and not an exception.
 */
#include "BeidServiceRig.hpp"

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
    // A code given as text also yields -1, since as_integer would throw on it.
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

}  // namespace orv::test
