// The running service over HTTPS on loopback, with its own certificate pinned, against a pcscd of
// the test's own with a virtual card.
#include "support/HttpsClient.hpp"
#include "support/PcscRig.hpp"
#include "support/ScriptedCard.hpp"
#include "support/ServiceProcess.hpp"
#include "support/VirtualCard.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace {

using orv::test::HttpsClient;
using orv::test::ServiceProcess;

// Compared as text with the service's answer, so the upper-case digits matter.
constexpr char card_atr[] = "3B9813400AA503010101AD1311";

class RunningService : public ::testing::Test {
protected:
    // Reads the port and certificate anew on each call, so it is meant for use after a start and
    // follows a certificate that changed between starts.
    HttpsClient client() const { return HttpsClient(service_.port(), service_.certificatePem()); }

    ServiceProcess service_{ORV_VEK_SERVICE_PATH};
};

TEST_F(RunningService, AnswersGetV2WithItsPinnedCertificateAndStopsWithExitCode0)
{
    service_.start();
    const auto reply = client().request("GET", "/v2", {{"Origin", "https://localhost"}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_TRUE(reply.json().at("success").as_bool()) << reply.body;
    // The service is stopped before its log is searched, because the line looked for is written
    // only as it ends.
    EXPECT_EQ(service_.stop(), 0) << service_.log();
    EXPECT_NE(service_.log().find("status: stopped (1)"), std::string::npos);
}

TEST_F(RunningService, ASecondStartReusesTheCertificateAndServesAgain)
{
    service_.start();
    ASSERT_EQ(service_.stop(), 0);
    service_.start();
    ASSERT_EQ(service_.stop(), 0);
    // Taken after the second run, so the third start is the one that must keep the certificate.
    // The log line and the unchanged PEM text together show that it did.
    const std::string renewed = service_.certificatePem();
    service_.start();
    EXPECT_NE(service_.log().find("No new SSL certificate required"), std::string::npos) << service_.log();
    EXPECT_EQ(service_.certificatePem(), renewed);
    EXPECT_EQ(client().request("GET", "/v2").status, 200);
}

TEST_F(RunningService, AnswersThePreflightWithItsMethods)
{
    service_.start();
    const auto reply = client().request("OPTIONS", "/v2",
                                        {{"Origin", "https://example.org"},
                                         {"Access-Control-Request-Method", "GET"},
                                         {"Access-Control-Request-Headers", "X-Authentication-Token"}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    // Must be an ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(reply.header("Access-Control-Allow-Methods").has_value());
    EXPECT_NE(reply.header("Access-Control-Allow-Methods")->find("GET"), std::string::npos);
}

TEST_F(RunningService, ListsTheVirtualReadersAndTheCardsAtr)
{
    // The reader and its card are in place before the service starts, so the first listing can
    // already show them. The card is declared after the rig and is therefore destroyed before it.
    orv::test::PcscRig rig;
    orv::test::VirtualCard card(
        std::make_shared<orv::test::ScriptedCard>(framework::memory::ByteBuffer::fromHexString(card_atr)));
    rig.insert(card, rig.reader());
    service_.start();
    const auto reply = client().request("GET", "/v2/card-readers", {{"Origin", "https://localhost"}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    const auto readers = reply.json().at("data");
    ASSERT_TRUE(readers.is_array()) << reply.body;
    // Without this flag the test would pass if the reader holding the card were missing from the
    // list, because the checks inside the loop would never run.
    bool withCard = false;
    int found = 0;
    for (const auto& reader : readers.as_array()) {
        const std::string name = reader.at("name").as_string();
        // A match at position 0 is a prefix test. Both virtual readers are counted this way,
        // though only one of them holds a card.
        if (name.rfind("Virtual PCD", 0) == 0) {
            ++found;
        }
        if (name == rig.reader().name) {
            ASSERT_TRUE(reader.has_field("card")) << reply.body;
            EXPECT_EQ(reader.at("card").at("atr").as_string(), card_atr) << reply.body;
            withCard = true;
        }
    }
    EXPECT_EQ(found, 2) << reply.body;
    EXPECT_TRUE(withCard) << reply.body;
}

// A start whose listeners cannot open ends the process with a failure code instead of running on
// without serving.
TEST_F(RunningService, APortTakenByAnotherProgramEndsTheServiceWithAFailureCode)
{
    // Occupies the service's port on loopback. This works because port() is already known before
    // the service is launched.
    const int blocker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(service_.port()));
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(blocker, 1), 0);
    // Uses launch() and wait() where the other tests call start(), since here the process is
    // expected to end instead of serve.
    service_.launch();
    // The blocking socket must stay open until the service has ended or the wait has run out. It
    // is then closed ahead of the checks, because a failing ASSERT leaves the test at once.
    const auto code = service_.wait(std::chrono::seconds(30));
    ::close(blocker);
    ASSERT_TRUE(code.has_value()) << "the service kept running without its listeners";
    EXPECT_NE(*code, 0);
    EXPECT_NE(service_.log().find("status: stopped (1)"), std::string::npos) << service_.log();
}

}  // namespace
