// The request function of the built-in plug-ins answers every request, whatever its handler throws.
#include "vek/plugin/AnswerRequest.hpp"

#include "vek/core/VekRegistry.hpp"
#include "vek/plugin/PluginHostRig.hpp"

#include <cpprest/http_msg.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using orv::test::PluginHostRig;
using orv::vek::VekRegistry;
namespace rest = orv::vek::rest;

// Throws what the last path segment names.
rest::HttpResponse thrower(const web::http::http_request& request)
{
    // The listener has already taken its own base off the path, so a request for
    // /v2/thrower/number arrives here as "/number".
    const std::string path = request.relative_uri().path();
    if (path == "/number") {
        // An int does not derive from std::exception, so a catch of std::exception alone would let
        // it escape. The test expects it to be answered with code 900.
        throw 42;
    }
    if (path == "/argument") {
        FRAMEWORK_THROW(framework::InvalidArgumentException("refused"));
    }
    throw std::runtime_error("anything else");
}

TEST(AnswerRequest, AnswersWhateverTheHandlerThrowsWithItsCode)
{
    PluginHostRig rig;
    const auto listener = rig.open([](const VekRegistry& registry) {
        const auto configuration = registry.getConfig();
        return rest::make_subtree_listener(configuration, rest::make_uri(configuration, "thrower"), {"GET"},
                                           [configuration](web::http::http_request request) {
                                               // The configuration is captured by value because
                                               // requests arrive after the callback given to open()
                                               // has returned and its local variable is gone.
                                               orv::vek::plugin::answer_request(configuration, request,
                                                                                [&] { return thrower(request); });
                                           });
    });
    // Status 412 is common to all three cases, so the code in the body is what tells them apart:
    // 801 for the refused argument, 900 for the int and for the plain runtime_error.
    const std::pair<const char*, int> cases[] = {{"number", 900}, {"argument", 801}, {"other", 900}};
    for (const auto& [path, code] : cases) {
        SCOPED_TRACE(path);
        const auto reply = rig.get(std::string("/v2/thrower/") + path);
        EXPECT_EQ(reply.status, 412);
        EXPECT_EQ(reply.json().at("code").as_integer(), code);
        EXPECT_TRUE(reply.header("Access-Control-Allow-Origin")) << "the error answer carries the CORS headers";
    }
}

}  // namespace
