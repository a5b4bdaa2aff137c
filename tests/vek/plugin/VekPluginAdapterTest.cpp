// The exports of a container built with the frame, called directly as the host calls them.

#include "vek/plugin/SampleLibrary.hpp"

#include "vek/config/VekConfig.hpp"
#include "vek/rest/HttpJson.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

using orv::test::PluginLogLines;
using orv::test::SampleLibrary;
using orv::vek::config::VekConfig;
using orv::vek::rest::HttpRequest;
using web::json::value;

const std::string suffix = " [plugin:sample]";

std::string config_text()
{
    VekConfig config("https://localhost", 10443, 30, "uid-1", "/tmp/data", "/tmp/cards");
    config.setContainerName("sample");
    return orv::vek::config::to_json_string(config);
}

std::string request_text(const std::string& method, const std::string& path, value body = value::null())
{
    web::http::http_headers headers;
    headers.add("Origin", "https://app.example.com");
    return orv::vek::rest::request_to_json(
        HttpRequest(web::uri("/v2/containers/sample-v1-2-0" + path), web::uri(path), method, headers, body));
}

class SampleExports : public ::testing::Test {
protected:
    SampleLibrary library{orv::test::sample_container("orv-sample-container")};

    SampleExports()
    {
        PluginLogLines::clear();
        EXPECT_EQ(library.plugin_set_log_function(&PluginLogLines::first), 0);
    }

    void* create()
    {
        void* handle = nullptr;
        EXPECT_EQ(library.create_plugin(config_text().c_str(), &handle), 0);
        return handle;
    }

    // The answer's JSON; the buffer is given back.
    value answer(void* handle, const std::string& text)
    {
        char* response = nullptr;
        EXPECT_EQ(library.plugin_handle_http_request(handle, text.c_str(), &response), 0);
        if (response == nullptr) {
            return value::null();
        }
        const value parsed = value::parse(std::string(response));
        EXPECT_EQ(library.plugin_free_http_response(handle, response), 0);
        return parsed;
    }

    bool logged(const std::string& text) const { return !PluginLogLines::containing(text).empty(); }
};

TEST_F(SampleExports, IdentityBuffers)
{
    void* handle = create();
    struct Case {
        const char* what;
        std::function<int(void*, char*, unsigned int)> query;
        std::string text;
    };
    const Case cases[] = {{"id", library.plugin_id, "sample"},
                          {"name", library.plugin_name, "Sample"},
                          {"version", library.plugin_version, "1.2.0"}};
    for (const Case& c : cases) {
        const int needed = static_cast<int>(c.text.size() + 1);
        EXPECT_EQ(c.query(handle, nullptr, 0), needed) << c.what;
        EXPECT_EQ(c.query(handle, nullptr, 100), needed) << c.what << " without buffer";

        std::string shortBuffer(c.text.size(), 'x');
        EXPECT_EQ(c.query(handle, shortBuffer.data(), static_cast<unsigned int>(c.text.size())), needed) << c.what;
        EXPECT_EQ(shortBuffer, std::string(c.text.size(), 'x')) << c.what << ": a short buffer stays untouched";

        std::string exact(c.text.size() + 1, 'x');
        EXPECT_EQ(c.query(handle, exact.data(), static_cast<unsigned int>(exact.size())), 0) << c.what;
        EXPECT_EQ(exact, c.text + '\0') << c.what;

        std::string large(100, 'x');
        EXPECT_EQ(c.query(handle, large.data(), 100), 0) << c.what;
        EXPECT_EQ(large, c.text + '\0' + std::string(100 - needed, 'x')) << c.what << ": nothing after the NUL";
    }
    EXPECT_EQ(library.destroy_plugin(handle), 0);
}

TEST_F(SampleExports, HandleChecks)
{
    char buffer[32];
    char* response = nullptr;
    const std::string echo = request_text("GET", "/echo");
    // Before create_plugin every export but the log one finds no plug-in.
    struct Call {
        const char* what;
        std::function<int(void*)> call;
    };
    const Call calls[] = {
        {"destroy_plugin", [&](void* h) { return library.destroy_plugin(h); }},
        {"plugin_id", [&](void* h) { return library.plugin_id(h, buffer, sizeof buffer); }},
        {"plugin_name", [&](void* h) { return library.plugin_name(h, buffer, sizeof buffer); }},
        {"plugin_version", [&](void* h) { return library.plugin_version(h, nullptr, 0); }},
        {"plugin_handle_http_request",
         [&](void* h) { return library.plugin_handle_http_request(h, echo.c_str(), &response); }},
        {"plugin_free_http_response", [&](void* h) { return library.plugin_free_http_response(h, nullptr); }},
    };
    int dummy = 0;
    for (const Call& c : calls) {
        PluginLogLines::clear();
        EXPECT_EQ(c.call(&dummy), -1) << c.what;
        EXPECT_TRUE(logged("Plugin not found" + suffix)) << c.what;
    }
    EXPECT_EQ(response, nullptr);

    void* handle = create();
    for (const Call& c : calls) {
        PluginLogLines::clear();
        EXPECT_EQ(c.call(&dummy), -1) << c.what;
        const auto lines = PluginLogLines::containing("Plugin handle is invalid" + suffix);
        ASSERT_EQ(lines.size(), 1u) << c.what;
        EXPECT_EQ(lines.front().level, 0) << c.what;
        EXPECT_NE(lines.front().file.find("VekPluginAdapter.hpp"), std::string::npos) << lines.front().file;
    }
    EXPECT_EQ(response, nullptr);

    // An answer given back with a wrong handle stays the caller's: freeing it afterwards with the
    // right handle would be a double free otherwise (the sanitizer's report).
    ASSERT_EQ(library.plugin_handle_http_request(handle, echo.c_str(), &response), 0);
    EXPECT_EQ(library.plugin_free_http_response(&dummy, response), -1);
    EXPECT_EQ(library.plugin_free_http_response(handle, response), 0);
    EXPECT_EQ(library.destroy_plugin(handle), 0);
}

TEST_F(SampleExports, OneInstanceAtATime)
{
    void* handle = create();
    void* second = &handle;
    EXPECT_EQ(library.create_plugin(config_text().c_str(), &second), -1);
    EXPECT_EQ(second, &handle);
    EXPECT_TRUE(logged("Could not create the plugin" + suffix));
    // The first instance still answers.
    EXPECT_EQ(answer(handle, request_text("GET", "/echo")).at("status-code").as_integer(), 200);

    EXPECT_EQ(library.destroy_plugin(handle), 0);
    PluginLogLines::clear();
    EXPECT_EQ(library.destroy_plugin(handle), -1);
    EXPECT_TRUE(logged("Plugin not found" + suffix));

    void* again = create();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(answer(again, request_text("POST", "/echo", value::parse(R"({"a":1})")))
                  .at("body").at("data").at("body").serialize(),
              R"({"a":1})");
    EXPECT_EQ(library.destroy_plugin(again), 0);
}

TEST_F(SampleExports, FailuresAnswerMinusOneWithoutAnAnswer)
{
    void* handle = create();
    const std::string good = request_text("GET", "/echo");
    struct Case {
        const char* what;
        const char* request;
        const char* logged;
    };
    const std::string noUri = [&] {
        value v = value::parse(good);
        v.erase("request-uri");
        return v.serialize();
    }();
    const std::string headerWithoutValue = [&] {
        value v = value::parse(good);
        v["headers"] = value::parse(R"([{"key":"Origin"}])");
        return v.serialize();
    }();
    const std::string escaping = request_text("GET", "/escape");
    const Case cases[] = {
        {"no JSON", "{not json", "web::json::json_exception"},
        {"no request-uri", noUri.c_str(), "Key not found"},
        {"header without value", headerWithoutValue.c_str(), "Key not found"},
        {"a handler that raises no std::exception", escaping.c_str(), "Unknown exception"},
        {"no request text", nullptr, "No request text"},
    };
    for (const Case& c : cases) {
        PluginLogLines::clear();
        char* response = reinterpret_cast<char*>(&handle);
        EXPECT_EQ(library.plugin_handle_http_request(handle, c.request, &response), -1) << c.what;
        EXPECT_EQ(response, reinterpret_cast<char*>(&handle)) << c.what << ": the out pointer stays";
        EXPECT_TRUE(logged(c.logged)) << c.what;
        for (const auto& line : PluginLogLines::ofFirst()) {
            EXPECT_EQ(line.level, 0) << c.what << ": " << line.message;
        }
    }
    EXPECT_EQ(library.plugin_handle_http_request(handle, good.c_str(), nullptr), -1);
    // Still serving.
    EXPECT_EQ(answer(handle, good).at("status-code").as_integer(), 200);
    EXPECT_EQ(library.destroy_plugin(handle), 0);
}

TEST_F(SampleExports, BadConfigurationCreatesNothing)
{
    const std::string good = config_text();
    const std::string badMode = [&] {
        value v = value::parse(good);
        v["run_mode"] = value::string("Service");
        return v.serialize();
    }();
    const std::string noUid = [&] {
        value v = value::parse(good);
        v.erase("uid");
        return v.serialize();
    }();
    struct Case {
        const char* what;
        const char* text;
        const char* logged;
    };
    const Case cases[] = {{"no JSON", "[", "json_exception"},
                          {"run mode in other case", badMode.c_str(), "Invalid run mode"},
                          {"no uid", noUid.c_str(), "Key not found"},
                          {"empty text", "", "json_exception"},
                          {"no text", nullptr, "No configuration text"}};
    for (const Case& c : cases) {
        PluginLogLines::clear();
        void* handle = nullptr;
        EXPECT_EQ(library.create_plugin(c.text, &handle), -1) << c.what;
        EXPECT_EQ(handle, nullptr) << c.what;
        EXPECT_TRUE(logged(c.logged)) << c.what;
    }
    EXPECT_EQ(library.create_plugin(good.c_str(), nullptr), -1);
    // Nothing was created: a good configuration creates the one instance now.
    void* handle = create();
    EXPECT_NE(handle, nullptr);
    EXPECT_EQ(library.destroy_plugin(handle), 0);
}

TEST_F(SampleExports, ConfigurationAndRequestArrive)
{
    void* handle = create();
    const value echoed = answer(handle, request_text("POST", "/echo?x=1", value::parse(R"({"k":[1,2]})")));
    EXPECT_EQ(echoed.at("status-code").as_integer(), 200);
    const value& data = echoed.at("body").at("data");
    EXPECT_EQ(data.at("method").as_string(), "POST");
    EXPECT_EQ(data.at("relative-uri").as_string(), "/echo?x=1");
    EXPECT_EQ(data.at("request-uri").as_string(), "/v2/containers/sample-v1-2-0/echo?x=1");
    EXPECT_EQ(data.at("origin").as_string(), "https://app.example.com");
    EXPECT_EQ(data.at("body").serialize(), R"({"k":[1,2]})");
    EXPECT_EQ(data.at("config").at("uid").as_string(), "uid-1");
    EXPECT_EQ(data.at("config").at("container_name").as_string(), "sample");
    EXPECT_EQ(data.at("config").at("port").as_integer(), 10443);

    // Errors of a route are answers, not failures.
    const value refused = answer(handle, request_text("GET", "/throw?kind=invalid-argument"));
    EXPECT_EQ(refused.at("status-code").as_integer(), 412);
    EXPECT_EQ(refused.at("body").at("code").as_integer(), 801);
    const value foreign = answer(handle, request_text("GET", "/throw?kind=foreign"));
    EXPECT_EQ(foreign.at("status-code").as_integer(), 412);
    EXPECT_EQ(foreign.at("body").at("code").as_integer(), 900);
    EXPECT_EQ(library.destroy_plugin(handle), 0);
}

}  // namespace
