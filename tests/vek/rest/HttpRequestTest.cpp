/*
 * Checks how an HttpRequest is built from a request that really arrived over HTTPS, and how it
 * behaves when copied or moved. A test sends raw text through RecordingListener; the listener's
 * handler converts the request, stores the result or the exception under a mutex, and replies.
 * `send` waits for that reply before it picks up the result, so the two threads meet in a fixed
 * order. The content type decides whether the body ends up as JSON or as bytes.
 */
#include "vek/rest/HttpJson.hpp"
#include "vek/rest/HttpRequest.hpp"

#include "vek/config/VekConfig.hpp"
#include "vek/rest/VekRestListener.hpp"

#include "support/HttpsRig.hpp"
#include "support/ListenerTls.hpp"
#include "support/TempFolder.hpp"
#include "support/TlsConnection.hpp"

#include <cpprest/http_msg.h>
#include <gtest/gtest.h>

#include <chrono>

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace {

using orv::vek::rest::HttpRequest;
using orv::vek::rest::request_to_json;
using orv::vek::config::VekConfig;

// A listener below "/base" on the rig's port that turns each request into an HttpRequest and
// keeps the last one (or the exception its conversion raised).
class RecordingListener {
public:
    RecordingListener()
    {
        // The certificate must be served before the listener opens; the listener is therefore an
        // optional that is filled here and not in an initialiser list.
        orv::test::serve_rig_certificate(rig_);
        listener_.emplace(rig_.open([this](int port) {
            const VekConfig config("https://127.0.0.1", port, 60, "uid", (folder_ / "data").string(),
                                   (folder_ / "cards").string());
            return orv::vek::rest::make_subtree_listener(
                config, web::uri("https://127.0.0.1:" + std::to_string(port) + "/base"), {"GET", "POST"},
                [this](web::http::http_request request) { record(request); });
        }));
    }

    // Sends the request line and headers in `head` (each line ending in CRLF) with `body`,
    // and returns what the listener recorded.
    HttpRequest send(const std::string& head, const std::string& body = "")
    {
        orv::test::TlsConnection connection(rig_.port(), rig_.authorityCertificatePem(), std::chrono::seconds(10));
        // Adds Host, Content-Length and the blank line, so callers must not end `head` with a
        // blank line themselves. size() counts bytes, as the header requires: the body with "Zoë"
        // has 27 characters but 28 bytes in UTF-8.
        connection.send(head + "Host: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                        body);
        // The reply is awaited without holding the mutex, since the handler needs it to store its
        // result. Locking first would leave both sides waiting for each other.
        const orv::test::Reply reply = connection.readReply();
        std::lock_guard<std::mutex> lock(mutex_);
        if (error_) {
            // Raises the handler's exception in the test's own thread, where EXPECT_THROW can see
            // it. The reply is 200 in that case too, so the status would not reveal it.
            std::rethrow_exception(error_);
        }
        EXPECT_EQ(reply.status, 200) << reply.body;
        return *recorded_;
    }

private:
    // Runs on the listener's side. Both results are cleared first, so a failed conversion cannot
    // leave the previous request looking like the current one.
    void record(const web::http::http_request& request)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            recorded_.reset();
            error_ = nullptr;
            try {
                recorded_.emplace(request);
            } catch (...) {
                // Kept for `send` instead of escaping here, so the reply below still goes out and
                // the client does not wait in vain.
                error_ = std::current_exception();
            }
        }
        // Comes after the result is stored and the lock released: once the client has the reply,
        // `send` may read the result at once.
        request.reply(web::http::status_codes::OK);
    }

    orv::test::TempFolder folder_;
    orv::test::HttpsRig rig_;
    std::optional<orv::vek::rest::RestListener> listener_;
    std::mutex mutex_;
    std::optional<HttpRequest> recorded_;
    std::exception_ptr error_;
};

class HttpRequestFromListener : public ::testing::Test {
protected:
    RecordingListener listener;
};

TEST_F(HttpRequestFromListener, JsonBodyIsParsedAndNoBytesRemain)
{
    const HttpRequest request = listener.send(
        "POST /base/v2/readers?x=1 HTTP/1.1\r\nContent-Type: application/json; charset=utf-8\r\n",
        R"({"pin":"1234","name":"Zoë"})");
    EXPECT_EQ(request.method(), "POST");
    // The charset parameter does not stop the type from being recognised as JSON, and the two-byte
    // letter arrives intact.
    EXPECT_EQ(request.jsonBody().at("name").as_string(), "Zoë");
    EXPECT_TRUE(request.body().empty());
    EXPECT_EQ(request.requestUri().to_string(), "/base/v2/readers?x=1");
    // Just the listener's own "/base" is removed; the rest of the path and the query stay.
    EXPECT_EQ(request.relativeUri().to_string(), "/v2/readers?x=1");
    EXPECT_EQ(request.headers().find("Content-Type")->second, "application/json; charset=utf-8");
}

TEST_F(HttpRequestFromListener, OtherBodiesStayBytes)
{
    // The text would parse as JSON, but the declared type is text/plain, so it must stay unparsed
    // bytes.
    const HttpRequest request =
        listener.send("POST /base/upload HTTP/1.1\r\nContent-Type: text/plain\r\n", R"({"pin":"1234"})");
    EXPECT_TRUE(request.jsonBody().is_null());
    EXPECT_EQ(std::string(request.body().begin(), request.body().end()), R"({"pin":"1234"})");
}

TEST_F(HttpRequestFromListener, GetWithoutBodyHasNeither)
{
    const HttpRequest request = listener.send("GET /base HTTP/1.1\r\nOrigin: https://app.example\r\n");
    EXPECT_TRUE(request.jsonBody().is_null());
    EXPECT_TRUE(request.body().empty());
    // A request for the listener's base itself has nothing left after "/base" and gets "/", not an
    // empty path.
    EXPECT_EQ(request.relativeUri().to_string(), "/");
    EXPECT_EQ(request.headers().find("origin")->second, "https://app.example");
    // With a null JSON body the writer leaves the member out altogether.
    EXPECT_EQ(request_to_json(request).find("\"body\""), std::string::npos);
}

TEST_F(HttpRequestFromListener, EmptyJsonBodyGivesNull)
{
    // The content type promises JSON but the length is 0. That counts as no body, not as a parse
    // error.
    const HttpRequest request = listener.send("POST /base/x HTTP/1.1\r\nContent-Type: application/json\r\n");
    EXPECT_TRUE(request.jsonBody().is_null());
    EXPECT_TRUE(request.body().empty());
}

TEST_F(HttpRequestFromListener, UnreadableJsonRaisesTheLibraryError)
{
    // The object breaks off after the colon, so the parser itself fails.
    EXPECT_THROW(listener.send("POST /base/x HTTP/1.1\r\nContent-Type: application/json\r\n", "{\"pin\":"),
                 web::json::json_exception);
    // Contains "application/json" but is a type the library does not read as JSON.
    EXPECT_THROW(listener.send("POST /base/x HTTP/1.1\r\nContent-Type: application/json-patch+json\r\n", "{}"),
                 web::http::http_exception);
}

TEST(HttpRequest, DefaultAndMovedFromAreEmpty)
{
    const HttpRequest empty;
    EXPECT_TRUE(empty.jsonBody().is_null());
    EXPECT_TRUE(empty.method().empty());
    // An empty web::uri prints as "/", so a default request does not print an empty path.
    EXPECT_EQ(empty.requestUri().to_string(), "/");
    EXPECT_EQ(empty.relativeUri().to_string(), "/");

    web::http::http_headers headers;
    headers.add("Origin", "https://app.example");
    HttpRequest source(web::uri("/base/x"), web::uri("/x"), "PUT", headers, web::json::value::number(7), {1, 2});
    // Taken before the move, so it also shows that a copy keeps its bytes when the source is
    // emptied.
    const HttpRequest copy = source;
    const HttpRequest moved = std::move(source);
    EXPECT_EQ(moved.jsonBody().as_integer(), 7);
    EXPECT_EQ(copy.body(), (std::vector<unsigned char>{1, 2}));
    EXPECT_TRUE(source.jsonBody().is_null());  // NOLINT(bugprone-use-after-move): moved-from state is specified
    EXPECT_TRUE(source.body().empty());
    EXPECT_TRUE(source.headers().empty());
    // The URIs are reset along with the body and headers, so a moved-from request looks like a
    // default one here.
    EXPECT_EQ(source.requestUri().to_string(), "/");
}

}  // namespace
