/*
 * Exercises PluginLibrary against small container libraries, each of which behaves well or fails
 * in one particular way. A test builds a PluginLibrary from a file and a configuration, which
 * loads the exports and creates the instance, then queries its identity or sends requests through
 * it. A ContainerProbe on the same file reads the library's own counters, which show whether
 * answer buffers and instances were given back. A LogRecorder, where used, is set up before the
 * library so that it also hears lines written during loading.
 */
#include "vek/plugin/PluginLibrary.hpp"

#include "framework/memory/LibraryException.hpp"
#include "vek/VekException.hpp"
#include "vek/config/VekConfig.hpp"

#include "vek/plugin/TestContainers.hpp"
#include "support/ExceptionMessage.hpp"
#include "support/LogRecorder.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using orv::test::ContainerProbe;
using orv::test::LogRecorder;
using orv::test::messageOf;
using orv::test::test_container;
using orv::vek::VekException;
using orv::vek::config::VekConfig;
using orv::vek::plugin::PluginLibrary;
using orv::vek::rest::HttpRequest;
using orv::vek::rest::HttpResponse;
namespace logging = framework::logging;
using web::json::value;

// The container name and configuration path set here are echoed by the test container in its
// answers, which is how the tests see that the configuration got across.
VekConfig container_config()
{
    VekConfig config("https://localhost", 10443, 60, "test-uid", "/tmp/orv-app-data", "/tmp/orv-app-data/cards.txt");
    config.setContainerName("test-container");
    config.setContainerConfigPath("/tmp/orv-app-data/plugins/test-container/1.4.3/config.json");
    return config;
}

// The relative part goes in twice, as the end of the full address and as the relative URI that the
// container gets to see. A null body stands for a request without one.
HttpRequest request(const std::string& method, const std::string& relative, value body = value::null())
{
    web::http::http_headers headers;
    headers.add("Origin", "https://page.example");
    return HttpRequest(web::uri("https://localhost:10443/v2/containers/test-container-v1-4-3" + relative),
                       web::uri(relative), method, headers, std::move(body));
}

// Tag names carry the full class name, so "func_name_tag" is looked up as
// "framework::memory::LibraryException::func_name_tag". A tag that is not there gives a visible
// text, so the comparison fails readably.
std::string tag_of(const framework::memory::LibraryException& e, const std::string& tag)
{
    for (const auto& [name, text] : e.tags()) {
        if (name == "framework::memory::LibraryException::" + tag) {
            return text;
        }
    }
    return "<absent>";
}

TEST(PluginLibrary, AsksTheLibraryForItsIdentity)
{
    const PluginLibrary library(test_container("orv-test-container"), container_config());
    EXPECT_EQ(library.id(), "test-container");
    // This name appears nowhere in the configuration, so it can only have come from the library.
    EXPECT_EQ(library.name(), "TestContainer");
    EXPECT_EQ(library.version(), "1.4.3");
}

TEST(PluginLibrary, CarriesRequestsAndConfigurationAcrossAndGivesEveryAnswerBack)
{
    const std::string path = test_container("orv-test-container");
    const ContainerProbe probe(path);
    const PluginLibrary library(path, container_config());

    value body = value::object();
    // Accented letters and quotation marks show that UTF-8 and JSON escaping survive the way into
    // the library and back.
    body["entity"] = value::string("Café \"quoted\"");
    const HttpResponse posted = library.handle_http_request(request("POST", "/files?x=1", body));
    EXPECT_EQ(posted.statusCode(), 200);
    EXPECT_EQ(posted.headers().find("X-Test-Container")->second, "test-container");
    const value& data = posted.jsonBody().at("data");
    EXPECT_EQ(data.at("method").as_string(), "POST");
    EXPECT_EQ(data.at("relative-uri").as_string(), "/files?x=1");
    EXPECT_EQ(data.at("origin").as_string(), "https://page.example");
    EXPECT_EQ(data.at("body").at("entity").as_string(), "Café \"quoted\"");
    EXPECT_EQ(data.at("container_name").as_string(), "test-container");
    EXPECT_EQ(data.at("container_config_path").as_string(),
              "/tmp/orv-app-data/plugins/test-container/1.4.3/config.json");

    const HttpResponse got = library.handle_http_request(request("GET", "/"));
    // A null body is left out of what the container receives, not passed on as a JSON null.
    EXPECT_FALSE(got.jsonBody().at("data").has_field("body"));
    // Counted after both requests, so a buffer kept from either one would show.
    EXPECT_EQ(probe.outstandingAnswers(), 0);
}

TEST(PluginLibrary, DestroysTheInstanceOnceWhenReleased)
{
    const std::string path = test_container("orv-test-container");
    const ContainerProbe probe(path);
    // The counter belongs to the loaded library and may have been raised by other tests in this
    // process, so only the difference from this starting value counts.
    const int before = probe.destroyCalls();
    {
        const PluginLibrary library(path, container_config());
        // Nothing is destroyed while the object lives; the one call comes from leaving this block.
        EXPECT_EQ(probe.destroyCalls(), before);
    }
    EXPECT_EQ(probe.destroyCalls(), before + 1);
    // The library holds no instance any more, so a new one can be made.
    const PluginLibrary again(path, container_config());
    EXPECT_EQ(again.id(), "test-container");
}

TEST(PluginLibrary, FaultyAnswersRaiseAndTheirBuffersAreStillGivenBack)
{
    const std::string path = test_container("orv-test-container");
    const ContainerProbe probe(path);
    const PluginLibrary library(path, container_config());

    // The library reports failure after setting an answer buffer.
    EXPECT_EQ(messageOf<VekException>([&] { library.handle_http_request(request("GET", "/fail")); }),
              "Failed to handle the HTTP request.");
    // Success without an answer is taken as failure, not read through.
    EXPECT_EQ(messageOf<VekException>([&] { library.handle_http_request(request("GET", "/no-answer")); }),
              "Failed to handle the HTTP request.");
    // Here the library reports success but its answer cannot be used, so the JSON error comes
    // through unchanged, unlike the VekException for a reported failure. The buffer has been
    // handed over by then and must go back even though an exception leaves the call.
    EXPECT_THROW(library.handle_http_request(request("GET", "/no-status")), web::json::json_exception);
    EXPECT_THROW(library.handle_http_request(request("GET", "/garbage")), web::json::json_exception);
    // Covers the four requests above, each of which left through an exception.
    EXPECT_EQ(probe.outstandingAnswers(), 0);
}

TEST(PluginLibrary, WritesTheLibrarysLinesToTheHostLogWithLevelsBounded)
{
    // Must exist before the library is built, because the line about the created instance is
    // written during construction.
    const LogRecorder recorder;
    const PluginLibrary library(test_container("orv-test-container"), container_config());
    EXPECT_TRUE(recorder.contains(logging::info, "instance created [test-container]"));

    // Levels 0, 1, 4 and 5 map to the host's error, warning, debug and full. Numbers outside the
    // range, such as 7 and -1, are written as full, so a library cannot bring an undefined level
    // into the host's log.
    const struct {
        int sent;
        logging::log_level_t written;
    } cases[] = {{0, logging::error}, {1, logging::warning}, {4, logging::debug}, {5, logging::full},
                 {7, logging::full}, {-1, logging::full}};
    for (const auto& c : cases) {
        library.handle_http_request(request("GET", "/log?level=" + std::to_string(c.sent)));
        // The host's line ends with the container's name in brackets, which tells the lines of
        // several containers apart.
        EXPECT_TRUE(recorder.contains(c.written, "log line at level " + std::to_string(c.sent) + " [test-container]"))
            << c.sent;
    }
}

TEST(PluginLibrary, LoadsWithoutTheLogExportButHearsNothingFromIt)
{
    const LogRecorder recorder;
    const std::string path = test_container("orv-test-container-nolog");
    const PluginLibrary library(path, container_config());
    // The log export is optional: its absence leads to warnings that name the file and the
    // function, and the load goes on.
    EXPECT_TRUE(recorder.contains(logging::warning, "Could not initialize the logger of plugin \"" + path + "\""));
    EXPECT_TRUE(recorder.contains(logging::warning, "plugin_set_log_function"));

    EXPECT_EQ(library.handle_http_request(request("GET", "/log?level=0")).statusCode(), 200);
    // Level 0 would be written as an error, as the level table in the test before shows. The
    // request itself succeeds, so the line is missing only because the library has no way to pass
    // it on.
    EXPECT_FALSE(recorder.contains(logging::error, "log line at level 0"));
}

TEST(PluginLibrary, ARequiredExportMissingStopsTheLoadNamingTheExport)
{
    try {
        PluginLibrary(test_container("orv-test-container-norequest"), container_config());
        // By default FAIL() records the failure and returns without throwing, so the catch below
        // cannot swallow it.
        FAIL() << "loaded";
    } catch (const framework::memory::LibraryException& e) {
        EXPECT_STREQ(e.what(), "Failed to load library function.");
        // The message is the same for whichever function is missing, so the tag has to name it.
        EXPECT_EQ(tag_of(e, "func_name_tag"), "plugin_handle_http_request");
    }
}

TEST(PluginLibrary, AMissingFileIsNoLibrary)
{
    const std::string path = test_container("orv-test-container-absent");
    // The message differs from that for a missing function, so a caller can tell an absent file
    // from an incomplete library.
    EXPECT_EQ(messageOf<framework::memory::LibraryException>([&] { PluginLibrary(path, container_config()); }),
              "Failed to load library.");
}

TEST(PluginLibrary, ARefusedInstanceIsNeverDestroyed)
{
    const std::string path = test_container("orv-test-container-refuse");
    const ContainerProbe probe(path);
    EXPECT_EQ(messageOf<VekException>([&] { PluginLibrary(path, container_config()); }),
              "Failed to create a new instance of the plugin.");
    // One attempt was made and it gave no instance, so there is nothing to destroy. Both counts
    // are absolute, which holds as long as nothing else in the process creates an instance from
    // this file.
    EXPECT_EQ(probe.createCalls(), 1);
    EXPECT_EQ(probe.destroyCalls(), 0);
}

TEST(PluginLibrary, AFailedIdentityQueryRaisesItsOwnMessage)
{
    // Construction succeeds although the id cannot be had, because it does not ask for it. The
    // failure belongs to id() alone, and name() still answers.
    const PluginLibrary library(test_container("orv-test-container-badid"), container_config());
    EXPECT_EQ(messageOf<VekException>([&] { library.id(); }), "Failed to get the ID of the plugin.");
    EXPECT_EQ(library.name(), "TestContainerBadId");
}

}  // namespace
