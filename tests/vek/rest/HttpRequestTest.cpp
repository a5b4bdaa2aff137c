#include "vek/rest/HttpJson.hpp"
#include "vek/rest/HttpRequest.hpp"

#include "support/FreePort.hpp"

#include <cpprest/http_client.h>
#include <cpprest/http_listener.h>
#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace {

using orv::vek::rest::HttpRequest;
using orv::vek::rest::request_to_json;
using web::http::experimental::listener::http_listener;

// A plain HTTP listener on 127.0.0.1 below "/base" that turns each request into an
// HttpRequest and keeps the last one (or the exception its conversion raised).
class RecordingListener {
public:
    RecordingListener()
    {
        for (int attempt = 0; attempt < 20 && !listener_; ++attempt) {
            base_ = "http://127.0.0.1:" + std::to_string(orv::test::freeLoopbackPort());
            auto listener = std::make_unique<http_listener>(base_ + "/base");
            listener->support([this](const web::http::http_request& request) { record(request); });
            try {
                listener->open().wait();
                listener_ = std::move(listener);
            } catch (const std::exception&) {
                // The port was taken meanwhile: try another.
            }
        }
        if (!listener_) {
            throw std::runtime_error("no free port for the listener");
        }
    }

    ~RecordingListener() { listener_->close().wait(); }

    // Sends the request and returns what the listener recorded.
    HttpRequest send(web::http::http_request request)
    {
        web::http::client::http_client client(base_);
        const web::http::http_response response = client.request(request).get();
        std::lock_guard<std::mutex> lock(mutex_);
        if (error_) {
            std::rethrow_exception(error_);
        }
        EXPECT_EQ(response.status_code(), 200);
        return *recorded_;
    }

private:
    void record(const web::http::http_request& request)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            recorded_.reset();
            error_ = nullptr;
            try {
                recorded_.emplace(request);
            } catch (...) {
                error_ = std::current_exception();
            }
        }
        request.reply(200).wait();
    }

    std::string base_;
    std::unique_ptr<http_listener> listener_;
    std::mutex mutex_;
    std::optional<HttpRequest> recorded_;
    std::exception_ptr error_;
};

web::http::http_request post(const std::string& path, const std::string& body, const std::string& contentType)
{
    web::http::http_request request(web::http::methods::POST);
    request.set_request_uri(path);
    request.set_body(body, contentType);
    return request;
}

class HttpRequestFromListener : public ::testing::Test {
protected:
    RecordingListener listener;
};

TEST_F(HttpRequestFromListener, JsonBodyIsParsedAndNoBytesRemain)
{
    const HttpRequest request =
        listener.send(post("/base/v2/readers?x=1", R"({"pin":"1234","name":"Zoë"})", "application/json; charset=utf-8"));
    EXPECT_EQ(request.method(), "POST");
    EXPECT_EQ(request.jsonBody().at("name").as_string(), "Zoë");
    EXPECT_TRUE(request.body().empty());
    EXPECT_EQ(request.requestUri().to_string(), "/base/v2/readers?x=1");
    EXPECT_EQ(request.relativeUri().to_string(), "/v2/readers?x=1");
    EXPECT_EQ(request.headers().find("Content-Type")->second, "application/json; charset=utf-8");
}

TEST_F(HttpRequestFromListener, OtherBodiesStayBytes)
{
    const HttpRequest request = listener.send(post("/base/upload", R"({"pin":"1234"})", "text/plain"));
    EXPECT_TRUE(request.jsonBody().is_null());
    EXPECT_EQ(std::string(request.body().begin(), request.body().end()), R"({"pin":"1234"})");
}

TEST_F(HttpRequestFromListener, GetWithoutBodyHasNeither)
{
    web::http::http_request get(web::http::methods::GET);
    get.set_request_uri("/base");
    get.headers().add("Origin", "https://app.example");
    const HttpRequest request = listener.send(get);
    EXPECT_TRUE(request.jsonBody().is_null());
    EXPECT_TRUE(request.body().empty());
    EXPECT_EQ(request.relativeUri().to_string(), "/");
    EXPECT_EQ(request_to_json(request).find("\"body\""), std::string::npos);
}

TEST_F(HttpRequestFromListener, EmptyJsonBodyGivesNull)
{
    const HttpRequest request = listener.send(post("/base/x", "", "application/json"));
    EXPECT_TRUE(request.jsonBody().is_null());
    EXPECT_TRUE(request.body().empty());
}

TEST_F(HttpRequestFromListener, UnreadableJsonRaisesTheLibraryError)
{
    EXPECT_THROW(listener.send(post("/base/x", "{\"pin\":", "application/json")), web::json::json_exception);
    // Contains "application/json" but is a type the library does not read as JSON.
    EXPECT_THROW(listener.send(post("/base/x", "{}", "application/json-patch+json")), web::http::http_exception);
}

TEST(HttpRequest, DefaultAndMovedFromAreEmpty)
{
    const HttpRequest empty;
    EXPECT_TRUE(empty.jsonBody().is_null());
    EXPECT_TRUE(empty.method().empty());
    EXPECT_EQ(empty.requestUri().to_string(), "/");
    EXPECT_EQ(empty.relativeUri().to_string(), "/");

    web::http::http_headers headers;
    headers.add("Origin", "https://app.example");
    HttpRequest source(web::uri("/base/x"), web::uri("/x"), "PUT", headers, web::json::value::number(7), {1, 2});
    const HttpRequest copy = source;
    const HttpRequest moved = std::move(source);
    EXPECT_EQ(moved.jsonBody().as_integer(), 7);
    EXPECT_EQ(copy.body(), (std::vector<unsigned char>{1, 2}));
    EXPECT_TRUE(source.jsonBody().is_null());  // NOLINT(bugprone-use-after-move): moved-from state is specified
    EXPECT_TRUE(source.body().empty());
    EXPECT_TRUE(source.headers().empty());
    EXPECT_EQ(source.requestUri().to_string(), "/");
}

}  // namespace
