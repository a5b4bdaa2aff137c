// The exports of a container built with the frame, called directly as the host calls them.

#include "vek/plugin/SampleLibrary.hpp"

#include "vek/config/VekConfig.hpp"
#include "vek/rest/HttpJson.hpp"

#include "support/TempFolder.hpp"
#include "support/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>
#include <filesystem>
#include <iterator>
#include <functional>
#include <string>

namespace {

using orv::test::PluginLogLines;
using orv::test::SampleLibrary;
using orv::vek::config::VekConfig;
using orv::vek::rest::HttpRequest;
using web::json::value;

// Ends each message that the library hands to the callback. Checks that include it prove both the
// text and the name of the plug-in.
const std::string suffix = " [plugin:sample]";

// The configuration as the JSON text that create_plugin takes. ConfigurationAndRequestArrive
// compares the uid, the port and the container name with these values, so change them together.
std::string config_text()
{
    VekConfig config("https://localhost", 10443, 30, "uid-1", "/tmp/data", "/tmp/cards");
    config.setContainerName("sample");
    return orv::vek::config::to_json_string(config);
}

// Builds the JSON text of a request. The path "/echo?x=1" yields the request URI
// "/v2/containers/sample-v1-2-0/echo?x=1" and the relative URI "/echo?x=1"; the query stays in
// both.
std::string request_text(const std::string& method, const std::string& path, value body = value::null())
{
    web::http::http_headers headers;
    headers.add("Origin", "https://app.example.com");
    return orv::vek::rest::request_to_json(
        HttpRequest(web::uri("/v2/containers/sample-v1-2-0" + path), web::uri(path), method, headers, body));
}

// Opens the library for each test and closes it afterwards. Tests make the object with create(),
// send requests through answer() and read what was logged from the first receiver's list. Each
// test destroys the object it made, since the library allows one at a time.
class SampleExports : public ::testing::Test {
protected:
    SampleLibrary library{orv::test::sample_container("orv-sample-container")};

    SampleExports()
    {
        // The lists are process-wide and may still hold lines of an earlier test. The callback is
        // set before any create_plugin call, so that failures to create are recorded too.
        PluginLogLines::clear();
        EXPECT_EQ(library.plugin_set_log_function(&PluginLogLines::first), 0);
    }

    void* create()
    {
        void* handle = nullptr;
        // An EXPECT, because a gtest ASSERT cannot be used in a function that returns a value.
        // After a failure the caller gets whatever the handle holds, null if it was not written.
        EXPECT_EQ(library.create_plugin(config_text().c_str(), &handle), 0);
        return handle;
    }

    // The answer's JSON; the buffer is given back.
    value answer(void* handle, const std::string& text)
    {
        char* response = nullptr;
        EXPECT_EQ(library.plugin_handle_http_request(handle, text.c_str(), &response), 0);
        // Without a buffer there is nothing to parse or to give back, and the caller sees a null
        // value.
        if (response == nullptr) {
            return value::null();
        }
        // The text is parsed into a value of its own before the buffer goes back, so the result
        // stays valid after the free call.
        const value parsed = value::parse(std::string(response));
        EXPECT_EQ(library.plugin_free_http_response(handle, response), 0);
        return parsed;
    }

    bool logged(const std::string& text) const { return !PluginLogLines::containing(text).empty(); }

    // The lines written from `function` (a part of its signature) that contain `text`.
    static std::vector<orv::test::PluginLogLine> from(const std::string& function, const std::string& text)
    {
        std::vector<orv::test::PluginLogLine> found;
        // The function filter is needed because the library also logs the request itself, from
        // `dispatch`, and a text sent in the URI can turn up there as well.
        for (const auto& line : PluginLogLines::containing(text)) {
            if (line.function.find(function) != std::string::npos) {
                found.push_back(line);
            }
        }
        return found;
    }
};

// The three identity exports follow one protocol: 0 when text and NUL were copied, otherwise the
// size needed, with the buffer left alone.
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
        // The NUL counts: "sample" needs 7 bytes and "1.2.0" needs 6.
        const int needed = static_cast<int>(c.text.size() + 1);
        EXPECT_EQ(c.query(handle, nullptr, 0), needed) << c.what;
        EXPECT_EQ(c.query(handle, nullptr, 100), needed) << c.what << " without buffer";

        // One byte too small, as it has room for the characters but not for the NUL. For "sample"
        // the size passed is 6, and the answer is 7 without a partial copy.
        std::string shortBuffer(c.text.size(), 'x');
        EXPECT_EQ(c.query(handle, shortBuffer.data(), static_cast<unsigned int>(c.text.size())), needed) << c.what;
        EXPECT_EQ(shortBuffer, std::string(c.text.size(), 'x')) << c.what << ": a short buffer stays untouched";

        std::string exact(c.text.size() + 1, 'x');
        EXPECT_EQ(c.query(handle, exact.data(), static_cast<unsigned int>(exact.size())), 0) << c.what;
        EXPECT_EQ(exact, c.text + '\0') << c.what;

        std::string large(100, 'x');
        EXPECT_EQ(c.query(handle, large.data(), 100), 0) << c.what;
        // For "sample" 7 bytes are written and the other 93 keep their 'x'.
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
    // The same calls run twice, first without an object and then with one. The arguments besides
    // the handle would partly succeed or do nothing, such as the size query of plugin_version, so
    // the -1 shows that the handle is checked first.
    const Call calls[] = {
        {"destroy_plugin", [&](void* h) { return library.destroy_plugin(h); }},
        {"plugin_id", [&](void* h) { return library.plugin_id(h, buffer, sizeof buffer); }},
        {"plugin_name", [&](void* h) { return library.plugin_name(h, buffer, sizeof buffer); }},
        {"plugin_version", [&](void* h) { return library.plugin_version(h, nullptr, 0); }},
        {"plugin_handle_http_request",
         [&](void* h) { return library.plugin_handle_http_request(h, echo.c_str(), &response); }},
        {"plugin_free_http_response", [&](void* h) { return library.plugin_free_http_response(h, nullptr); }},
    };
    // Its address is a valid pointer that create_plugin did not hand out.
    int dummy = 0;
    for (const Call& c : calls) {
        PluginLogLines::clear();
        EXPECT_EQ(c.call(&dummy), -1) << c.what;
        EXPECT_TRUE(logged("Plugin not found" + suffix)) << c.what;
    }
    EXPECT_EQ(response, nullptr);

    void* handle = create();
    for (const Call& c : calls) {
        // Cleared for each call, so the single line expected below can only come from this export.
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
    // Starts with a known address and not null, so that any write to the out pointer by the
    // failing call would show, even a write of null.
    void* second = &handle;
    EXPECT_EQ(library.create_plugin(config_text().c_str(), &second), -1);
    EXPECT_EQ(second, &handle);
    EXPECT_TRUE(logged("Could not create the plugin" + suffix));
    // The first instance still answers.
    EXPECT_EQ(answer(handle, request_text("GET", "/echo")).at("status-code").as_integer(), 200);

    EXPECT_EQ(library.destroy_plugin(handle), 0);
    PluginLogLines::clear();
    // The handle was valid a moment ago. With the object gone, the answer is "Plugin not found"
    // and not "Plugin handle is invalid", the same as before the first create_plugin.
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
    // Each broken request is a good one with a single change, so the failure can only come from
    // that change. The strings are locals of the test because the cases keep bare pointers into
    // them.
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
        // A marker address that is only compared, not read through. It proves that a failed
        // request leaves the out pointer as it was, so the caller has no buffer to give back.
        char* response = reinterpret_cast<char*>(&handle);
        EXPECT_EQ(library.plugin_handle_http_request(handle, c.request, &response), -1) << c.what;
        EXPECT_EQ(response, reinterpret_cast<char*>(&handle)) << c.what << ": the out pointer stays";
        EXPECT_TRUE(logged(c.logged)) << c.what;
        for (const auto& line : PluginLogLines::ofFirst()) {
            EXPECT_EQ(line.level, 0) << c.what << ": " << line.message;
        }
    }
    // A null out pointer is refused with -1 even though the request itself is good.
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
        // The mode's name is matched with its case, so "Service" is refused.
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
    // If this refused call had left an object behind, create() below would fail, as a second
    // instance is not allowed.
    EXPECT_EQ(library.create_plugin(good.c_str(), nullptr), -1);
    // Nothing was created: a good configuration creates the one instance now.
    void* handle = create();
    EXPECT_NE(handle, nullptr);
    EXPECT_EQ(library.destroy_plugin(handle), 0);
}

TEST_F(SampleExports, ConfigurationAndRequestArrive)
{
    void* handle = create();
    // The body and the query must survive the way through text in both directions: the request is
    // serialized here, parsed and echoed by the library, and parsed again from its answer.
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
    // answer() has already checked that the export returned 0. The error shows only inside the
    // answer: 801 for an invalid argument and 900 for the foreign exception, both with status 412.
    EXPECT_EQ(refused.at("status-code").as_integer(), 412);
    EXPECT_EQ(refused.at("body").at("code").as_integer(), 801);
    const value foreign = answer(handle, request_text("GET", "/throw?kind=foreign"));
    EXPECT_EQ(foreign.at("status-code").as_integer(), 412);
    EXPECT_EQ(foreign.at("body").at("code").as_integer(), 900);
    EXPECT_EQ(library.destroy_plugin(handle), 0);
}

// What one logged line of the sample reaches the host as.
TEST_F(SampleExports, LogLevelsReachTheHostMapped)
{
    void* handle = create();
    struct Case {
        int logged;
        int arrives;
    };
    // Levels 0 to 5 arrive unchanged, and a higher one is capped: 9 arrives as 5.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {9, 5}};
    for (const Case& c : cases) {
        const std::string text = "line-at-" + std::to_string(c.logged);
        EXPECT_EQ(answer(handle, request_text("GET", "/log?level=" + std::to_string(c.logged) + "&text=" + text))
                      .at("status-code").as_integer(),
                  200);
        const auto lines = from("log_line", text);
        // An ASSERT, because front() below needs at least one line.
        ASSERT_EQ(lines.size(), 1u) << c.logged;
        EXPECT_EQ(lines.front().message, text + suffix);
        EXPECT_EQ(lines.front().level, c.arrives) << c.logged;
        EXPECT_NE(lines.front().function.find("log_line"), std::string::npos) << lines.front().function;
        EXPECT_NE(lines.front().file.find("SampleContainer.cpp"), std::string::npos) << lines.front().file;
        EXPECT_GT(lines.front().line, 0);
    }
    EXPECT_EQ(library.destroy_plugin(handle), 0);
}

TEST_F(SampleExports, LinesOfOneRecordAndOtherChannels)
{
    void* handle = create();
    // A line break inside one text stays one line, the suffix after it.
    answer(handle, request_text("GET", "/log?level=2&text=upper%0Alower"));
    // The %0A in the query is decoded to a line break before the text is logged.
    const auto broken = from("log_line", "upper");
    ASSERT_EQ(broken.size(), 1u);
    EXPECT_EQ(broken.front().message, "upper\nlower" + suffix);

    // An exception's description of three lines is three calls, each suffixed.
    PluginLogLines::clear();
    answer(handle, request_text("GET", "/log-exception"));
    std::vector<std::string> messages;
    for (const auto& line : PluginLogLines::ofFirst()) {
        // Selected by function alone, since the three lines share no text to search for.
        if (line.function.find("log_exception") != std::string::npos) {
            messages.push_back(line.message);
            EXPECT_EQ(line.level, 0);
        }
    }
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_NE(messages[0].find("The sample's logged exception."), std::string::npos) << messages[0];
    EXPECT_NE(messages[1].find("one"), std::string::npos) << messages[1];
    EXPECT_NE(messages[2].find("two"), std::string::npos) << messages[2];
    for (const std::string& message : messages) {
        // Compares the end of the message, which must be at least as long as the suffix for the
        // subtraction to hold.
        EXPECT_EQ(message.substr(message.size() - suffix.size()), suffix) << message;
    }

    // Lines of the framework's and the reader library's channels never leave the library.
    PluginLogLines::clear();
    answer(handle, request_text("GET", "/log?level=0&channel=0&text=framework-line"));
    answer(handle, request_text("GET", "/log?level=0&channel=131072&text=reader-line"));
    EXPECT_TRUE(from("log_line", "framework-line").empty());
    EXPECT_TRUE(from("log_line", "reader-line").empty());
    // The same route on the plug-in channel does arrive.
    answer(handle, request_text("GET", "/log?level=0&channel=262144&text=core-line"));
    // Shows that the two empty results above come from the channel, not from a route that logs
    // nothing.
    EXPECT_EQ(from("log_line", "core-line").size(), 1u);
    EXPECT_EQ(library.destroy_plugin(handle), 0);
}

TEST_F(SampleExports, TheFirstCallbackStays)
{
    // The fixture has already set the first callback. The second call still returns 0, but it does
    // not replace the first one.
    EXPECT_EQ(library.plugin_set_log_function(&PluginLogLines::second), 0);
    void* handle = create();
    answer(handle, request_text("GET", "/log?level=1&text=after-second"));
    EXPECT_EQ(from("log_line", "after-second").size(), 1u);
    // Fails once for each line that arrived at the wrong receiver and prints it.
    for (const auto& line : PluginLogLines::ofSecond()) {
        ADD_FAILURE() << "reached the second callback: " << line.message;
    }
    EXPECT_EQ(library.destroy_plugin(handle), 0);
}

TEST_F(SampleExports, RequestsAreLoggedWithTheirSecretsMasked)
{
    void* handle = create();
    web::http::http_headers headers;
    headers.add("Origin", "https://app.example.com");
    headers.add("Authorization", "Bearer secret-token");
    const std::string text = orv::vek::rest::request_to_json(
        HttpRequest(web::uri("/v2/containers/sample-v1-2-0/echo"), web::uri("/echo"), "POST", headers,
                    value::parse(R"({"pin":"1234","hash":"ab"})")));
    answer(handle, text);
    // Finds the one line in which the request was logged by its relative URI.
    const auto requestLines = from("dispatch", R"("relative-uri":"/echo")");
    ASSERT_EQ(requestLines.size(), 1u);
    EXPECT_EQ(requestLines.front().level, 5);
    EXPECT_NE(requestLines.front().message.find(R"("pin":"***")"), std::string::npos);
    // Looks through every recorded line, whichever function wrote it, for the pin and the token.
    for (const auto& line : PluginLogLines::ofFirst()) {
        EXPECT_EQ(line.message.find("1234"), std::string::npos) << line.message;
        EXPECT_EQ(line.message.find("secret-token"), std::string::npos) << line.message;
    }
    EXPECT_EQ(library.destroy_plugin(handle), 0);
}

// Linux lists one entry per thread of the process in this folder, so the number of entries is the
// number of threads.
std::size_t threads_of_this_process()
{
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                                  std::filesystem::directory_iterator()));
}

// The library starts no thread of its own (nor the HTTP library's shared task pool) for its
// routes, so nothing of it runs past destroy_plugin.
TEST_F(SampleExports, StartsNoThread)
{
    // Taken with the library already loaded, so the comparison covers creating, serving and
    // destroying.
    const std::size_t before = threads_of_this_process();
    void* handle = create();
    for (const char* path : {"/echo", "/log?level=1", "/log-exception", "/throw?kind=invalid-argument",
                             "/throw?kind=foreign"}) {
        answer(handle, request_text("POST", path, value::parse(R"({"a":"b"})")));
    }
    EXPECT_EQ(threads_of_this_process(), before);
    EXPECT_EQ(library.destroy_plugin(handle), 0);
    EXPECT_EQ(threads_of_this_process(), before);
}

// A request that has started keeps its object alive through a concurrent destroy_plugin: it
// answers from the object's own configuration (the sanitizer would report a freed one).
TEST_F(SampleExports, ARunningRequestOutlivesDestroy)
{
    orv::test::TempFolder folder;
    // The route creates "gate.started" once it is running and goes on when the gate file appears.
    // The test uses the two files to hold the request inside the library.
    const std::filesystem::path gate = folder / "gate";
    void* handle = create();
    char* response = nullptr;
    // Neither 0 nor -1, so a result that was not written cannot pass for one of the library's
    // answers. The thread writes it and `response`, and the test reads both after join().
    int result = -2;
    std::thread running([&] {
        result = library.plugin_handle_http_request(
            handle, request_text("GET", "/wait-for?file=" + web::uri::encode_data_string(gate.string())).c_str(),
            &response);
    });
    ASSERT_TRUE(orv::test::waitUntil([&] { return std::filesystem::exists(gate.string() + ".started"); }));
    // The gate does not exist yet, so this returns while the request is still running; a destroy
    // that waited for it would hang here.
    EXPECT_EQ(library.destroy_plugin(handle), 0);
    std::ofstream(gate).put('1');
    running.join();
    ASSERT_EQ(result, 0);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(value::parse(std::string(response)).at("body").at("data").at("config").at("uid").as_string(), "uid-1");
    // With the object gone the library no longer takes the answer back.
    EXPECT_EQ(library.plugin_free_http_response(handle, response), -1);
    // The answer was made with array new by the same allocator this program uses.
    delete[] response;
    // A new object is made while nothing else holds the old one.
    void* again = create();
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(library.destroy_plugin(again), 0);
}

// Requests and identity questions on many threads at once share the one object.
TEST_F(SampleExports, ConcurrentCalls)
{
    void* handle = create();
    const std::string echo = request_text("POST", "/echo", value::parse(R"({"n":1})"));
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&] {
            for (int r = 0; r < 40; ++r) {
                char* response = nullptr;
                // Room for "1.2.0" and its NUL. It is read only if plugin_version returned 0,
                // because the conditions below stop at the first failure.
                char version[16];
                if (library.plugin_handle_http_request(handle, echo.c_str(), &response) != 0 ||
                    library.plugin_free_http_response(handle, response) != 0 ||
                    library.plugin_version(handle, version, sizeof version) != 0 ||
                    std::string(version) != "1.2.0") {
                    ++failures;
                }
            }
        });
    }
    // All 640 rounds, 16 threads with 40 each, are over before the object is destroyed.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(library.destroy_plugin(handle), 0);
}

}  // namespace
