// What the service writes to its log about the requests it is sent: request lines without the
// values of their queries and cut to a bound, in a file only its owner can read.
#include "support/ServiceProcess.hpp"
#include "support/TlsConnection.hpp"
#include "vek/rest/SecretMask.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using orv::test::ServiceProcess;
using orv::test::TlsConnection;
using orv::vek::rest::logged_request_line;
using orv::vek::rest::max_logged_request_line_bytes;
using orv::vek::rest::request_line_cut_marker;

const std::string marker = request_line_cut_marker;

struct LineCase {
    const char* target;
    const char* logged;
};

TEST(LoggedRequestLine, ShowsTheQueryKeysButNoneOfTheirValues)
{
    const LineCase cases[] = {
        {"/v2", "GET /v2"},
        {"/v2/nope?pin=1234&token=abc", "GET /v2/nope?pin=***&token=***"},
        {"/v2?flag=&pin=1", "GET /v2?flag=&pin=***"},
        {"/v2?eyJhbGciOiJIUzI1NiJ9", "GET /v2?***"},
        {"/v2?a=1&&b=x=y", "GET /v2?a=***&&b=***"},
        {"/v2?", "GET /v2?"},
        {"/v2/a%3Fb?pin=1", "GET /v2/a%3Fb?pin=***"},
        {"/v2/x#pin=1", "GET /v2/x#"},
        {"/v2/x?pin=1#frag?token=2", "GET /v2/x?pin=***#"},
    };
    for (const auto& [target, logged] : cases) {
        EXPECT_EQ(logged_request_line("GET", target), logged) << target;
    }
}

TEST(LoggedRequestLine, IsCutAtItsBoundWithAMarker)
{
    const std::size_t bound = max_logged_request_line_bytes;
    // "GET " and a path that makes the line exactly `bound` long, then one byte longer.
    const std::string fitting = "/" + std::string(bound - 5, 'a');
    EXPECT_EQ(logged_request_line("GET", fitting), "GET " + fitting);
    const std::string cut = logged_request_line("GET", fitting + "b");
    EXPECT_EQ(cut, "GET " + fitting.substr(0, bound - 4 - marker.size()) + marker);

    const std::string huge = logged_request_line("GET", "/" + std::string(1024 * 1024, 'a') + "?pin=1234");
    EXPECT_EQ(huge.size(), bound);
    EXPECT_EQ(huge.substr(bound - marker.size()), marker);

    const std::string method = logged_request_line(std::string(10 * bound, 'M'), "/v2");
    EXPECT_EQ(method.size(), bound);

    // The values are masked before the cut: a value that begins before the bound never shows.
    const std::string secret =
        logged_request_line("GET", "/" + std::string(bound - 20, 'a') + "?pin=123456789012345678");
    EXPECT_EQ(secret.find_first_of("0123456789"), std::string::npos) << secret.substr(bound - 40);
    EXPECT_EQ(secret.substr(secret.size() - 8), "?pin=***");
}

TEST(LoggedRequestLine, IsNeverCutInsideAUtf8Sequence)
{
    std::string path = "/";
    for (std::size_t i = 0; i < max_logged_request_line_bytes; ++i) {
        path += "\xC3\xA9";
    }
    const std::string line = logged_request_line("GET", path);
    ASSERT_LE(line.size(), max_logged_request_line_bytes);
    const std::string kept = line.substr(0, line.size() - marker.size());
    EXPECT_EQ(kept.substr(kept.size() - 2), "\xC3\xA9");
    EXPECT_EQ((kept.size() - std::string("GET /").size()) % 2, 0u);
}

// The prefix (level, time, thread), the words around the request line and the call site.
constexpr std::size_t log_line_margin = 1024;
constexpr char pin[] = "S3CR3T-PIN-4711";
constexpr char token[] = "T0K3N-0815";

struct SentRequest {
    std::string target;
    int status;
    std::string logged;  // a text of the log line the request leaves
};

class ServiceLog : public ::testing::Test {
protected:
    ServiceProcess service_{ORV_VEK_SERVICE_PATH};
};

TEST_F(ServiceLog, KeepsNoQueryValueNoOverlongLineAndOnlyItsOwnerReadsIt)
{
    // At debug every request line is logged, the handled ones as well as those refused.
    service_.setSetting("log_level", "\"debug\"");
    service_.start();
    const std::string secrets = std::string("pin=") + pin + "&token=" + token;
    const std::string longPath = "/v2/" + std::string(60 * 1024, 'a');
    const std::vector<SentRequest> requests = {
        {"/v2?" + secrets, 200, "Handling GET /v2?pin=***&token=***"},
        {"/v2/nope?" + secrets, 404, "GET /v2/nope?pin=***&token=*** not found"},
        {"/elsewhere?" + secrets, 404, "GET /elsewhere?pin=***&token=*** not found"},
        {"/v2/x?" + secrets + "|", 400, "Bad request target: GET /v2/x?pin=***&token=***"},
        {longPath + "?" + secrets, 404, marker + " not found"},
    };
    const std::string certificate = service_.certificatePem();
    for (const auto& request : requests) {
        const std::string shown = request.target.substr(0, 40);
        TlsConnection connection(service_.port(), certificate, 10s);
        EXPECT_EQ(connection.get(request.target).status, request.status) << shown;
        EXPECT_TRUE(service_.waitForLog(request.logged)) << shown << " left no \"" << request.logged << "\"";
    }

    const std::string log = service_.log();
    EXPECT_EQ(log.find(pin), std::string::npos);
    EXPECT_EQ(log.find(token), std::string::npos);
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), max_logged_request_line_bytes + log_line_margin) << line.substr(0, 200);
    }
    const auto mode = std::filesystem::status(service_.logFile()).permissions() & std::filesystem::perms::all;
    EXPECT_EQ(mode, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
