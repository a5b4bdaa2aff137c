// The sample containers in the host's own library binding.

#include "vek/plugin/PluginLibrary.hpp"
#include "vek/plugin/SampleLibrary.hpp"

#include "vek/config/VekConfig.hpp"

#include "support/LogRecorder.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

namespace logging = framework::logging;
using orv::vek::config::VekConfig;
using orv::vek::plugin::PluginLibrary;
using orv::vek::rest::HttpRequest;
using web::json::value;

VekConfig sample_config(const std::string& container)
{
    VekConfig config("https://localhost", 10443, 30, "uid-1", "/tmp/data", "/tmp/cards");
    config.setContainerName(container);
    return config;
}

// The path is given twice, once under the container's prefix and once alone: "/echo" becomes
// "/v2/containers/sample-v1-2-0/echo" with the relative "/echo". The prefix is the same for both
// libraries, as the tests call the library object directly.
HttpRequest request(const std::string& method, const std::string& path)
{
    web::http::http_headers headers;
    headers.add("Origin", "https://app.example.com");
    return HttpRequest(web::uri("/v2/containers/sample-v1-2-0" + path), web::uri(path), method, headers,
                       value::null());
}

// Compares the whole text, suffix included, so a line that arrives twice counts as 2 and one with
// another library's name counts as 0.
std::size_t count_lines(const orv::test::LogRecorder& log, const std::string& text)
{
    const auto entries = log.entries();
    return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [&](const auto& entry) {
        return entry.text == text;
    }));
}

TEST(SampleInTheHost, TwoLibrariesSideBySide)
{
    // Declared before the libraries and so destroyed after them, which keeps the recorder in place
    // while they are torn down.
    orv::test::LogRecorder log;
    const PluginLibrary first(orv::test::sample_container("orv-sample-container"), sample_config("sample"));
    const PluginLibrary second(orv::test::sample_container("orv-sample-container-other"),
                               sample_config("sample-other"));
    EXPECT_EQ(first.id(), "sample");
    EXPECT_EQ(first.version(), "1.2.0");
    EXPECT_EQ(second.id(), "sample-other");
    EXPECT_EQ(second.name(), "Sample");
    EXPECT_EQ(second.version(), "3.0.1");

    const auto echoed = first.handle_http_request(request("GET", "/echo"));
    EXPECT_EQ(echoed.statusCode(), 200);
    // Both libraries export the same function names, so the id in each answer shows that the call
    // ran in the right one.
    EXPECT_EQ(echoed.jsonBody().at("data").at("id").as_string(), "sample");
    EXPECT_EQ(echoed.jsonBody().at("data").at("config").at("container_name").as_string(), "sample");
    EXPECT_EQ(second.handle_http_request(request("GET", "/echo")).jsonBody().at("data").at("id").as_string(),
              "sample-other");

    // Each library's line reaches the host's log once, with that library's name.
    first.handle_http_request(request("GET", "/log?level=2&text=from-first"));
    second.handle_http_request(request("GET", "/log?level=2&text=from-second"));
    EXPECT_EQ(count_lines(log, "from-first [plugin:sample]"), 1u);
    EXPECT_EQ(count_lines(log, "from-second [plugin:sample-other]"), 1u);
    EXPECT_TRUE(log.contains(logging::notify, "from-first [plugin:sample]"));
}

TEST(SampleInTheHost, LoadDestroyLoadAgain)
{
    orv::test::LogRecorder log;
    for (int round = 0; round < 3; ++round) {
        // The library lives for one round only: its destructor runs before the next round opens
        // the same path again. The round's number in the text keeps lines of earlier rounds, still
        // in the recorder, out of the count.
        const PluginLibrary library(orv::test::sample_container("orv-sample-container"), sample_config("sample"));
        const std::string text = "round-" + std::to_string(round);
        EXPECT_EQ(library.handle_http_request(request("GET", "/log?level=1&text=" + text)).statusCode(), 200);
        EXPECT_EQ(count_lines(log, text + " [plugin:sample]"), 1u) << round;
    }
}

}  // namespace
