/*
 * Runs the file downloader against local scripted servers, over plain HTTP and over TLS, and
 * checks the error, the target file and what is left beside it. A server picks a script of sends,
 * pauses and closes for each request; the download helper turns the asynchronous callback into a
 * result with a time limit. A URL that can't be parsed throws from the call itself, while other
 * failures arrive through the callback. The content goes first into a hidden part file, so the
 * tests also check that none remains and that a failed download leaves an existing target alone.
 */
#include "vek/server/FileDownloader.hpp"
#include "vek/server/DownloadError.hpp"
#include "vek/server/HttpStatusError.hpp"
#include "support/ScriptedHttpServer.hpp"

#include "framework/BasicException.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempFolder.hpp"
#include "support/TestCertificates.hpp"

#include <boost/asio/ssl/error.hpp>
#include <boost/beast/http/error.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <optional>

namespace {

namespace fs = std::filesystem;
namespace errc = boost::system::errc;
using orv::test::readFile;
using orv::test::ScriptedHttpServer;
using orv::test::TempFolder;
using orv::vek::server::FileDownloader;
using Script = ScriptedHttpServer::Script;
using namespace std::chrono_literals;

// What the callback reported. A default one has a clear error and an empty path, which looks like
// success apart from the path.
struct Outcome {
    boost::system::error_code error;
    boost::filesystem::path target;
};

class FileDownloaderTest : public ::testing::Test {
protected:
    // Runs one download and waits for its callback.
    Outcome download(FileDownloader& downloader, const std::string& url, const fs::path& target)
    {
        // Shared with the callback, which may still run after this helper has given up waiting; a
        // promise on the stack would be gone by then.
        auto promise = std::make_shared<std::promise<Outcome>>();
        auto outcome = promise->get_future();
        downloader.download(
            [promise](const boost::system::error_code& ec, const boost::filesystem::path& path) {
                promise->set_value({ec, path});
            },
            url, target.string());
        if (outcome.wait_for(20s) != std::future_status::ready) {
            // The failure has to be recorded here, because the empty outcome returned next has no
            // error set.
            ADD_FAILURE() << "no callback for " << url;
            return {};
        }
        return outcome.get();
    }

    fs::path target() const { return folder / "package.zip"; }

    // Files left beside the target by downloads (they write into hidden part files).
    std::vector<std::string> partFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            // Searching backwards from position 0 can only match at the start, so this tests
            // whether the name begins with a dot.
            if (entry.path().filename().string().rfind('.', 0) == 0) {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    }

    TempFolder folder;
};

// Counts upwards as "0,1,2," and so on until the text has at least 100000 bytes; it stops after
// 18518 with 100004. Since the numbers keep changing, a lost, repeated or swapped piece shows in
// the comparison, which a run of one letter would hide.
std::string big_body()
{
    std::string body;
    for (int i = 0; body.size() < 100000; ++i) {
        body += std::to_string(i) + ",";
    }
    return body;
}

// Encodes a body in HTTP chunks of at most 3000 bytes, each led by its size in hexadecimal. The
// 100004 bytes of big_body() give 33 chunks marked bb8 and a last one of 1004 bytes marked 3ec.
// The zero chunk ends the body; an empty body consists of that chunk alone.
std::string chunked(const std::string& body)
{
    std::string text;
    for (std::size_t at = 0; at < body.size(); at += 3000) {
        const std::string chunk = body.substr(at, 3000);
        char size[16];
        std::snprintf(size, sizeof size, "%zx", chunk.size());
        text += std::string(size) + "\r\n" + chunk + "\r\n";
    }
    return text + "0\r\n\r\n";
}

// One scripted answer and its expected result. An empty string in file demands an empty file,
// whereas nullopt demands that there is none.
struct PlainCase {
    const char* name;
    Script script;
    boost::system::error_code error;  // clear for success
    std::optional<std::string> file;  // content, or no file at all
};

TEST_F(FileDownloaderTest, PlainHttpAnswers)
{
    const std::string body = big_body();
    // The cases differ in how the end of the body is known: by length, by the last chunk or by the
    // closing of the connection. A close is therefore a normal end where no length was promised,
    // but an error after 9 of 100 promised bytes, or before any answer.
    const std::vector<PlainCase> cases = {
        {"normal", {ScriptedHttpServer::send(ScriptedHttpServer::response(200, "OK", "zip bytes"))}, {}, "zip bytes"},
        {"empty", {ScriptedHttpServer::send(ScriptedHttpServer::response(200, "OK", ""))}, {}, ""},
        {"chunked in many reads",
         {ScriptedHttpServer::send(ScriptedHttpServer::response(200, "OK", chunked(body), {"Transfer-Encoding: chunked"}))},
         {},
         body},
        {"ends with the connection",
         {ScriptedHttpServer::send(ScriptedHttpServer::response(200, "OK", body, {"Connection: close"})),
          ScriptedHttpServer::close()},
         {},
         body},
        {"not found",
         {ScriptedHttpServer::send(ScriptedHttpServer::response(404, "Not Found", "missing"))},
         orv::vek::server::make_http_status_error(404),
         std::nullopt},
        {"shorter than its length",
         {ScriptedHttpServer::send(ScriptedHttpServer::response(200, "OK", "only half", {"Content-Length: 100"})),
          ScriptedHttpServer::close()},
         boost::beast::http::error::partial_message,
         std::nullopt},
        {"closed before the answer", {ScriptedHttpServer::close()}, boost::beast::http::error::end_of_stream, std::nullopt},
    };
    // Shared by the cases, so each also shows that the downloader still works after the failures
    // before it.
    FileDownloader downloader;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the file of the previous case, which could otherwise pass for the result of this
        // one.
        fs::remove(target());
        ScriptedHttpServer server([&](const std::string&) { return c.script; });
        const Outcome outcome = download(downloader, server.url("/packages/beid.zip"), target());
        EXPECT_EQ(outcome.error, c.error) << outcome.error.message();
        // The callback gets the target path after a failure too, so a caller can tell which
        // download it was.
        EXPECT_EQ(outcome.target, target().string());
        if (c.file) {
            EXPECT_EQ(readFile(target()), *c.file);
        } else {
            EXPECT_FALSE(fs::exists(target()));
        }
        EXPECT_TRUE(partFiles().empty());
    }
}

// The Location is relative and is resolved against the URL of the request: "../new/beid.zip?v=2"
// seen from /old/beid.zip gives /new/beid.zip?v=2, with the query kept. Redirects are followed up
// to a limit, after which the redirect status itself becomes the error.
TEST_F(FileDownloaderTest, SendsAGetWithTheHostAndFollowsRedirects)
{
    ScriptedHttpServer server([](const std::string& target) -> Script {
        if (target == "/old/beid.zip") {
            return {ScriptedHttpServer::send(ScriptedHttpServer::response(302, "Found", "", {"Location: ../new/beid.zip?v=2"}))};
        }
        if (target == "/loop") {
            return {ScriptedHttpServer::send(ScriptedHttpServer::response(301, "Moved Permanently", "", {"Location: /loop"}))};
        }
        return {ScriptedHttpServer::send(ScriptedHttpServer::response(200, "OK", "moved content"))};
    });
    FileDownloader downloader;
    const Outcome moved = download(downloader, server.url("/old/beid.zip"), target());
    EXPECT_FALSE(moved.error) << moved.error.message();
    EXPECT_EQ(readFile(target()), "moved content");
    const auto requests = server.requests();
    // Asserted, not just expected, because the lines below index both requests.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")), "GET /old/beid.zip HTTP/1.1");
    // The port belongs in the Host header because it isn't the default one for HTTP.
    EXPECT_NE(requests[0].find("Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"), std::string::npos);
    EXPECT_EQ(requests[1].substr(0, requests[1].find("\r\n")), "GET /new/beid.zip?v=2 HTTP/1.1");

    const Outcome loop = download(downloader, server.url("/loop"), folder / "loop.zip");
    EXPECT_EQ(loop.error, orv::vek::server::make_http_status_error(301));
    EXPECT_EQ(loop.error.message(), "HTTP status 301 Moved Permanently");
    EXPECT_EQ(server.requests().size(), 2u + 6u);  // the first request and five redirects followed
}

// The server falls silent at two points: before any answer, and after 10 of 5000 promised bytes.
// Both must end in the same time-out error, and the second must also clear away what was already
// written.
TEST_F(FileDownloaderTest, InactivityEndsTheDownloadWithATimeOut)
{
    ScriptedHttpServer server([](const std::string& target) -> Script {
        if (target == "/silent") {
            return {ScriptedHttpServer::hang()};
        }
        return {ScriptedHttpServer::send(ScriptedHttpServer::response(200, "OK", "first part", {"Content-Length: 5000"})),
                ScriptedHttpServer::hang()};
    });
    // A single duration sets the allowed time without activity. It is short to keep the test
    // quick.
    FileDownloader downloader(300ms);

    const Outcome silent = download(downloader, server.url("/silent"), target());
    EXPECT_EQ(silent.error, errc::make_error_code(errc::timed_out));
    EXPECT_FALSE(fs::exists(target()));

    const Outcome stalled = download(downloader, server.url("/stalled"), target());
    EXPECT_EQ(stalled.error, errc::make_error_code(errc::timed_out));
    EXPECT_FALSE(fs::exists(target()));
    EXPECT_TRUE(partFiles().empty());
}

// The bounds of a download, each against a server that would otherwise keep it going: a
// package already in place stays as it was, and nothing is left beside it.
TEST_F(FileDownloaderTest, ADownloadPastItsDeadlineOrSizeLimitFailsAndKeepsTheFileInPlace)
{
    constexpr std::uint64_t limit = 64 * 1024;
    // The fields are, in order, the time allowed without activity, the time for the whole download
    // and the largest body in bytes. Only the last is tightened here, so a time-out can't be what
    // ends these cases unless the size check fails to act.
    const FileDownloader::Limits sizeLimited{5s, FileDownloader::download_deadline, limit};
    const std::string block(4096, 'z');
    // The chunk size is hexadecimal: 1000 stands for the 4096 bytes of the block.
    const std::string chunk = "1000\r\n" + block + "\r\n";
    // Writes the response head by hand, so a script can announce a length it doesn't deliver or go
    // on without end.
    const auto head = [](const std::string& header) { return "HTTP/1.1 200 OK\r\n" + header + "\r\n\r\n"; };
    struct Case {
        const char* name;
        FileDownloader::Limits limits;
        Script script;
        boost::system::error_code error;
    };
    const auto deadline_passed = orv::vek::server::make_download_error(orv::vek::server::download_error_t::deadline_passed);
    const auto too_large = orv::vek::server::make_download_error(orv::vek::server::download_error_t::too_large);
    // In the trickle a byte every 20 ms keeps the 5 s idle limit away, yet the 400 ms deadline
    // passes after some 20 of 100000 bytes. The announced length of 65537 is refused on its own,
    // as no body follows. In the endless cases 16 blocks make exactly 65536 bytes, so the
    // seventeenth goes over the limit.
    const std::vector<Case> cases = {
        {"a trickle, never idle for long", {5s, 400ms, FileDownloader::max_download_bytes},
         {ScriptedHttpServer::send(head("Content-Length: 100000")), ScriptedHttpServer::repeat("x", 20ms)},
         deadline_passed},
        {"a length above the limit", sizeLimited,
         {ScriptedHttpServer::send(head("Content-Length: " + std::to_string(limit + 1))), ScriptedHttpServer::hang()},
         too_large},
        {"chunks without end", sizeLimited,
         {ScriptedHttpServer::send(head("Transfer-Encoding: chunked")), ScriptedHttpServer::repeat(chunk)},
         too_large},
        {"a body to the end of the connection, without end", sizeLimited,
         {ScriptedHttpServer::send(head("Connection: close")), ScriptedHttpServer::repeat(block)},
         too_large},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, so the check afterwards shows that this failure left the old
        // content untouched.
        orv::test::writeFile(target(), "good package");
        ScriptedHttpServer server([&](const std::string&) { return c.script; });
        FileDownloader downloader(c.limits);
        const Outcome outcome = download(downloader, server.url("/beid.zip"), target());
        EXPECT_EQ(outcome.error, c.error) << outcome.error.message();
        EXPECT_EQ(readFile(target()), "good package");
        EXPECT_TRUE(partFiles().empty());
    }

    // A body of exactly the limit replaces the package.
    const std::string full(limit, 'f');
    ScriptedHttpServer server([&](const std::string&) -> Script {
        return {ScriptedHttpServer::send(ScriptedHttpServer::response(200, "OK", full))};
    });
    FileDownloader downloader(sizeLimited);
    const Outcome outcome = download(downloader, server.url("/beid.zip"), target());
    EXPECT_FALSE(outcome.error) << outcome.error.message();
    EXPECT_EQ(readFile(target()), full);
    EXPECT_TRUE(partFiles().empty());
    EXPECT_EQ(too_large.message(), "The download is larger than its size limit");
    EXPECT_EQ(deadline_passed.message(), "The download did not end within its deadline");
}

// One request gets no answer and stays pending until its one second without activity is over. The
// others are started meanwhile on the same downloader and must not be held up or disturbed by it;
// the first must still get its own time-out.
TEST_F(FileDownloaderTest, SeveralDownloadsRunAtOnce)
{
    ScriptedHttpServer server([](const std::string& target) -> Script {
        if (target == "/slow") {
            return {ScriptedHttpServer::hang()};
        }
        return {ScriptedHttpServer::send(ScriptedHttpServer::response(200, "OK", target))};
    });
    FileDownloader downloader(1s);
    // Shared because the callback keeps its own copy, which stays valid even if the test leaves
    // early.
    auto slow = std::make_shared<std::promise<boost::system::error_code>>();
    downloader.download([slow](const boost::system::error_code& ec, const boost::filesystem::path&) { slow->set_value(ec); },
                        server.url("/slow"), (folder / "slow").string());
    for (int i = 0; i < 5; ++i) {
        const std::string name = "/file" + std::to_string(i);
        // The server answers with the request target, so each file must hold its own name. Content
        // mixed up between downloads would show.
        const Outcome outcome = download(downloader, server.url(name), folder / name.substr(1));
        EXPECT_FALSE(outcome.error);
        EXPECT_EQ(readFile(folder / name.substr(1)), name);
    }
    auto slowOutcome = slow->get_future();
    ASSERT_EQ(slowOutcome.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(slowOutcome.get(), errc::make_error_code(errc::timed_out));
}

// Two kinds of refusal are kept apart. Text that is no usable URL, such as one without a host,
// with port 99999 or with a blank or line break in it, throws at once and gets no callback. A
// well-formed URL with another scheme is accepted by the call and fails through the callback.
TEST_F(FileDownloaderTest, BadUrlsAndTargets)
{
    FileDownloader downloader;
    bool called = false;
    for (const char* text : {"", "beid.zip", "http://", "http://host:99999/x", "http://host/a b", "http://host/x\r\nX: y", "file:///etc/passwd"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(downloader.download([&](const auto&, const auto&) { called = true; }, text, target().string()),
                     framework::InvalidArgumentException);
    }

    for (const char* url : {"ftp://127.0.0.1/beid.zip", "file://localhost/etc/passwd"}) {
        SCOPED_TRACE(url);
        const Outcome outcome = download(downloader, url, target());
        EXPECT_EQ(outcome.error, errc::make_error_code(errc::protocol_not_supported));
        EXPECT_FALSE(fs::exists(target()));
    }

    ScriptedHttpServer server([](const std::string&) -> Script {
        return {ScriptedHttpServer::send(ScriptedHttpServer::response(200, "OK", "bytes"))};
    });
    // The downloader doesn't create a missing folder; the download fails because its file can't be
    // opened.
    const Outcome noFolder = download(downloader, server.url("/beid.zip"), folder / "missing" / "beid.zip");
    EXPECT_EQ(noFolder.error, errc::make_error_code(errc::bad_file_descriptor));
    // Checked last, after several complete downloads, so a callback wrongly queued by the refused
    // calls would have had time to run.
    EXPECT_FALSE(called);
}

// Destroying the downloader drops a download under way: its callback isn't called, and whatever
// the callback holds is released.
TEST_F(FileDownloaderTest, DestructionAbandonsPendingDownloadsWithoutCallback)
{
    ScriptedHttpServer server([](const std::string&) -> Script { return {ScriptedHttpServer::hang()}; });
    auto calls = std::make_shared<int>(0);
    {
        FileDownloader downloader;
        downloader.download([calls](const auto&, const auto&) { ++*calls; }, server.url("/beid.zip"), target().string());
        // Waits up to ten seconds until the server has the request. Destroying the downloader
        // earlier might only test a download that hadn't started yet.
        for (auto deadline = std::chrono::steady_clock::now() + 10s;
             server.requests().empty() && std::chrono::steady_clock::now() < deadline;) {
            std::this_thread::yield();
        }
        ASSERT_EQ(server.requests().size(), 1u);
    }
    EXPECT_EQ(*calls, 0);
    // The lambda holds the second reference to the counter. A count of one proves that the
    // callback was destroyed as well and not merely left uncalled.
    EXPECT_EQ(calls.use_count(), 1);  // the abandoned download's state was released
}

TEST_F(FileDownloaderTest, ACallbackThatThrowsDoesNotStopTheDownloader)
{
    ScriptedHttpServer server([](const std::string&) -> Script {
        return {ScriptedHttpServer::send(ScriptedHttpServer::response(200, "OK", "bytes"))};
    });
    FileDownloader downloader;
    // The exception is thrown while the downloader is running the callback. If it got out there,
    // the second download on the same object could not complete.
    downloader.download([](const auto&, const auto&) { throw std::runtime_error("callback failed"); },
                        server.url("/first.zip"), (folder / "first.zip").string());
    const Outcome second = download(downloader, server.url("/second.zip"), target());
    EXPECT_FALSE(second.error);
}

// HTTPS against servers whose certificates come from a CA made for the test, which the
// downloader trusts through OpenSSL's SSL_CERT_FILE.
class FileDownloaderTlsTest : public FileDownloaderTest {
protected:
    // The base class has made the folder by now, and trustStore_ has set the variable to this
    // path. The file is written before the test body runs, and so before any downloader in it is
    // created.
    FileDownloaderTlsTest() { trusted_.writeCertificate(folder / "trusted-ca.pem"); }

    // Issues a server certificate from the given CA. The default names cover both the address used
    // by the server's own URLs and localhost, so a test that wants a host mismatch has to pass
    // other names.
    ScriptedHttpServer::TlsIdentity identity(const orv::test::TestCertificateAuthority& ca,
                                             const std::vector<std::string>& names = {"IP:127.0.0.1", "DNS:localhost"})
    {
        const auto issued = ca.issueServerCertificate(names);
        return {issued.certificatePem, issued.privateKeyPem};
    }

    orv::test::TestCertificateAuthority trusted_;
    // Declared after trusted_ and destroyed before it; it needs the folder of the base class for
    // its value.
    const orv::test::ScopedEnvironment trustStore_{"SSL_CERT_FILE", (folder / "trusted-ca.pem").string()};
};

TEST_F(FileDownloaderTlsTest, TrustedServerAnswers)
{
    const std::string body = big_body();
    // A connection may end without the TLS close message. That is accepted when the body is
    // complete by its length or runs to the end of the connection. When promised bytes are
    // missing, the error tells the two apart: stream_truncated without the close message,
    // partial_message with it.
    const std::vector<PlainCase> cases = {
        {"normal", {ScriptedHttpServer::send(ScriptedHttpServer::response(200, "OK", body)), ScriptedHttpServer::tlsClose()}, {}, body},
        {"empty", {ScriptedHttpServer::send(ScriptedHttpServer::response(200, "OK", ""))}, {}, ""},
        {"ends with the connection, no TLS close message",
         {ScriptedHttpServer::send(ScriptedHttpServer::response(200, "OK", "until close", {"Connection: close"})),
          ScriptedHttpServer::close()},
         {},
         "until close"},
        {"shorter than its length, no TLS close message",
         {ScriptedHttpServer::send(ScriptedHttpServer::response(200, "OK", "only half", {"Content-Length: 100"})),
          ScriptedHttpServer::close()},
         boost::asio::ssl::error::stream_truncated,
         std::nullopt},
        {"shorter than its length, with TLS close message",
         {ScriptedHttpServer::send(ScriptedHttpServer::response(200, "OK", "only half", {"Content-Length: 100"})),
          ScriptedHttpServer::tlsClose()},
         boost::beast::http::error::partial_message,
         std::nullopt},
        {"not found",
         {ScriptedHttpServer::send(ScriptedHttpServer::response(404, "Not Found", ""))},
         orv::vek::server::make_http_status_error(404),
         std::nullopt},
    };
    FileDownloader downloader;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(target());
        ScriptedHttpServer server([&](const std::string&) { return c.script; }, identity(trusted_));
        const Outcome outcome = download(downloader, server.url("/beid.zip"), target());
        EXPECT_EQ(outcome.error, c.error) << outcome.error.message();
        if (c.file) {
            EXPECT_EQ(readFile(target()), *c.file);
        } else {
            EXPECT_FALSE(fs::exists(target()));
        }
        EXPECT_TRUE(partFiles().empty());
    }
    // By name as well as by address.
    ScriptedHttpServer server([](const std::string&) -> Script {
        return {ScriptedHttpServer::send(ScriptedHttpServer::response(200, "OK", "by name"))};
    }, identity(trusted_));
    // The default certificate also names localhost, so the host in the URL is checked against a
    // DNS name here and against an IP address in the cases above.
    const Outcome byName = download(downloader, "https://localhost:" + std::to_string(server.port()) + "/x.zip", target());
    EXPECT_FALSE(byName.error) << byName.error.message();
    EXPECT_EQ(readFile(target()), "by name");
}

// Each certificate fails on one point only: the first has the right names but an unknown issuer,
// the second a trusted issuer but another host name. Both checks have to be active for the test to
// pass.
TEST_F(FileDownloaderTlsTest, PeersThatCannotBeVerifiedAreRefused)
{
    const orv::test::TestCertificateAuthority stranger("Unknown CA");
    struct Case {
        const char* name;
        ScriptedHttpServer::TlsIdentity identity;
    };
    const std::vector<Case> cases = {
        {"issued by an unknown CA", identity(stranger)},
        {"issued for another host", identity(trusted_, {"DNS:downloads.example.test"})},
    };
    FileDownloader downloader;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHttpServer server([](const std::string&) -> Script {
            return {ScriptedHttpServer::send(ScriptedHttpServer::response(200, "OK", "bytes"))};
        }, c.identity);
        const Outcome outcome = download(downloader, server.url("/beid.zip"), target());
        EXPECT_TRUE(outcome.error);
        // Only the category is compared, as that already shows that the failure came from TLS and
        // not from the connection or the HTTP answer.
        EXPECT_EQ(outcome.error.category(), boost::asio::error::get_ssl_category()) << outcome.error.message();
        EXPECT_FALSE(fs::exists(target()));
        // No request reached the server, so the certificate is verified before anything about the
        // download is sent.
        EXPECT_TRUE(server.requests().empty());
    }
}

// The plain server would answer with 200 and a body, so following the redirect would leave a file
// and a recorded request. Instead the 302 itself is reported as the error, as with a redirect
// beyond the limit.
TEST_F(FileDownloaderTlsTest, RedirectFromHttpsToHttpIsNotFollowed)
{
    ScriptedHttpServer plain([](const std::string&) -> Script {
        return {ScriptedHttpServer::send(ScriptedHttpServer::response(200, "OK", "unverified"))};
    });
    // Refers to the plain server for its URL, so that one is declared first and outlives this one.
    ScriptedHttpServer secure([&](const std::string&) -> Script {
        return {ScriptedHttpServer::send(
            ScriptedHttpServer::response(302, "Found", "", {"Location: " + plain.url("/beid.zip")}))};
    }, identity(trusted_));
    FileDownloader downloader;
    const Outcome outcome = download(downloader, secure.url("/beid.zip"), target());
    EXPECT_EQ(outcome.error, orv::vek::server::make_http_status_error(302));
    EXPECT_TRUE(plain.requests().empty());
    EXPECT_FALSE(fs::exists(target()));
}

}  // namespace
