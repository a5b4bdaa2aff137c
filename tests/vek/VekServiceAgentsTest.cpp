// The running service and its per-user agents as separate processes: registration, the binding
// lines of the agents' ports, lookups by pages, forwarding, and the end of each process.
#include "support/AgentProcess.hpp"
#include "support/HttpsClient.hpp"
#include "support/ServiceProcess.hpp"
#include "support/TempFolder.hpp"
#include "support/WaitUntil.hpp"

#include "vek/rest/PinnedCertificate.hpp"
#include "vek/security/HashedIdentity.hpp"

#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

using orv::test::AgentProcess;
using orv::test::HttpsClient;
using orv::test::HttpsReply;
using orv::test::ServiceProcess;

constexpr char origin[] = "https://page.example";
// Upper limit for the service to log that it stored an agent, which takes two registrations.
constexpr auto handshake_time = std::chrono::seconds(20);

// One line of the ssl_bindings table, split at white space into its three fields.
struct BindingLine {
    std::string ipPort;
    std::string hash;
    std::string store;
};

// Reads the file anew at each call, so callers can poll it while the service changes it. A missing
// file gives an empty list, and a line with fewer fields leaves the remaining ones empty.
std::vector<BindingLine> binding_lines(const ServiceProcess& service)
{
    std::vector<BindingLine> lines;
    std::ifstream table(service.dataFolder() / "ssl_bindings");
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        BindingLine binding;
        fields >> binding.ipPort >> binding.hash >> binding.store;
        lines.push_back(binding);
    }
    return lines;
}

std::optional<std::string> pinned_hash(const ServiceProcess& service, int port)
{
    for (const BindingLine& line : binding_lines(service)) {
        if (line.ipPort == "127.0.0.1:" + std::to_string(port) && line.store == "Pinned") {
            return line.hash;
        }
    }
    return std::nullopt;
}

// Looks at the store field alone, so it notices a leftover pin of any port.
bool any_pin(const ServiceProcess& service)
{
    for (const BindingLine& line : binding_lines(service)) {
        if (line.store == "Pinned") {
            return true;
        }
    }
    return false;
}

// Turns a PEM certificate into the form the binding table uses, so the two can be compared as
// strings: decode to DER, take the fingerprint, write it as upper-case hex.
std::string hex_sha256_of_pem(const std::string& pem)
{
    // The BIO reads directly from the string's memory without copying it, so pem has to stay alive
    // until BIO_free.
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    // Has to start as null: i2d_X509 then allocates the buffer itself, and the caller releases it
    // with OPENSSL_free.
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate, &der);
    X509_free(certificate);
    // The length is passed explicitly because DER can contain zero bytes, at which a plain C
    // string would end.
    const auto digest = orv::vek::rest::certificate_fingerprint(std::string(reinterpret_cast<char*>(der), length));
    OPENSSL_free(der);
    std::string hex;
    static constexpr char digits[] = "0123456789ABCDEF";
    for (const auto byte : digest) {
        // High half first: a byte 0xAF adds "A" and then "F", so leading zeros are kept and each
        // byte gives two digits.
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0F];
    }
    return hex;
}

// Owns a service that is configured but not started. Each test calls start() itself, after making
// any further settings.
class ServiceWithAgents : public ::testing::Test {
protected:
    ServiceWithAgents() { service_.setSetting("log_level", "\"debug\""); }

    // Replaces the whole citrix setting, intervals included. It is called before start(), so the
    // service comes up in the chosen mode.
    void sharedMode(bool enabled)
    {
        service_.setSetting("citrix", std::string(R"({"enabled":)") + (enabled ? "true" : "false") +
                                          R"(,"register_interval":30,"inactive_counter":3})");
    }

    // Built anew at each call, so it uses the port and certificate that service_ has at that
    // moment.
    HttpsClient client() const { return HttpsClient(service_.port(), service_.certificatePem()); }

    HttpsReply post(const std::string& path, const std::string& body,
                    const std::string& contentType = "application/json") const
    {
        return client().request("POST", path, {{"Origin", origin}}, body, contentType);
    }

    // The agent's port once the service has stored it (its second registration).
    int registered(AgentProcess& agent) const
    {
        const int port = agent.port();
        // Not fatal, so the port is returned even after a timeout; the failure is recorded with
        // both logs.
        EXPECT_TRUE(service_.waitForLog("Registered new agent with port " + std::to_string(port), handshake_time))
            << service_.log() << agent.log();
        return port;
    }

    // Gives -1 when the JSON has no code field, a value that is not among the published error
    // codes. A successful reply therefore cannot be mistaken for code 0, the card reader error.
    static int code_of(const HttpsReply& reply)
    {
        const auto json = reply.json();
        return json.has_field("code") ? json.at("code").as_integer() : -1;
    }

    // The tests keep their agents as local variables, so each agent is gone before the service is
    // destroyed.
    ServiceProcess service_{ORV_VEK_SERVICE_PATH};
};

TEST_F(ServiceWithAgents, NormalAgentRegistersInTwoStepsAndItsPortIsPinned)
{
    service_.start();
    AgentProcess agent(service_, "service");
    const int port = registered(agent);
    const std::string portText = std::to_string(port);
    // The first contact is answered with interval 5 and not stored; the second is stored.
    const std::string log = service_.log();
    // Finds the first contact. The search further down starts one character later and so has to
    // find a second, separate occurrence.
    const auto firstAdd = log.find("Adding HTTP config for agent on port " + portText);
    // registered() has already waited for this line, so only its position relative to the first
    // contact remains to be checked.
    const auto stored = log.find("Registered new agent with port " + portText);
    ASSERT_NE(firstAdd, std::string::npos);
    EXPECT_LT(firstAdd, stored);
    EXPECT_NE(log.find("Adding HTTP config for agent on port " + portText, firstAdd + 1), std::string::npos);
    // An agent of the service's own user presents the service certificate, and that is pinned.
    EXPECT_EQ(pinned_hash(service_, port), hex_sha256_of_pem(service_.certificatePem()));
    EXPECT_TRUE(agent.waitForLog("Registering agent"));
    // Its log folders are the user's alone.
    for (const auto& folder : {service_.tempFolder() / "MRD", service_.tempFolder() / "MRD" / "Orvanta"}) {
        struct stat status {};
        // lstat does not follow a symbolic link, so a link in the folder's place would be judged
        // by its own mode and not by its target's.
        ASSERT_EQ(::lstat(folder.c_str(), &status), 0) << folder;
        // The mask drops the file type but keeps the setuid, setgid and sticky bits, so the mode
        // must be exactly read, write and search for the owner.
        EXPECT_EQ(status.st_mode & 07777, 0700u) << folder;
    }
}

// Covers two kinds of refusal: 502 while no agent is registered, and 801 for a missing or
// unacceptable type once there is one. Path characters and capital letters are both refused in the
// type.
TEST_F(ServiceWithAgents, DialogRequestsNeedAnAgentAndARouteWord)
{
    service_.start();
    // No agent at all.
    EXPECT_EQ(code_of(post("/v2/agent/service", R"({"type":"message-dialog"})")), 502);
    AgentProcess agent(service_, "service");
    registered(agent);
    const struct {
        const char* body;
        int code;
    } refused[] = {
        {R"({"title":"no type"})", 801},
        {R"({"type":"../admin"})", 801},
        {R"({"type":"message-dialog/../../admin"})", 801},
        {R"({"type":"Message-Dialog"})", 801},
    };
    for (const auto& c : refused) {
        const HttpsReply reply = post("/v2/agent/service", c.body);
        // The HTTP status and the code in the body are checked separately; these refusals come
        // with 412, not 200.
        EXPECT_EQ(reply.status, 412) << c.body;
        EXPECT_EQ(code_of(reply), c.code) << c.body << " " << reply.body;
    }
    // Nothing of these reached the agent.
    EXPECT_EQ(agent.log().find("/v2/service"), std::string::npos) << agent.log();
}

// Stops the service first and the agent second, to show that neither needs the other in order to
// end cleanly.
TEST_F(ServiceWithAgents, EachEndsWithZeroOnSigtermAndNoPinOutlivesTheService)
{
    service_.start();
    AgentProcess agent(service_, "service");
    registered(agent);
    // Without this check, finding no pin after the stop would prove nothing.
    ASSERT_TRUE(any_pin(service_));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(service_.stop(std::chrono::seconds(10)), 0) << service_.log();
    EXPECT_FALSE(any_pin(service_));
    // The service does not stop its agents.
    EXPECT_FALSE(agent.wait(std::chrono::milliseconds(200)));
    EXPECT_EQ(agent.stop(std::chrono::seconds(10)), 0) << agent.log();
    // The limit covers both stops together, so it is tighter than the two separate waits of ten
    // seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
}

// The service's cleanup runs every 30 seconds; with keep-alives every second and one missed one
// allowed, the first pass after the kill takes the agent and its pin.
TEST_F(ServiceWithAgents, AKilledAgentGoesWithItsPin)
{
    // Has to be set before start(), since the default intervals would keep the killed agent listed
    // for longer than this test waits.
    service_.setSetting("citrix", R"({"enabled":false,"register_interval":1,"inactive_counter":1})");
    service_.start();
    AgentProcess agent(service_, "service");
    const int port = registered(agent);
    // Waits for a keep-alive, so the agent is known to be in its regular cycle before it is
    // killed.
    ASSERT_TRUE(service_.waitForLog("Received keep-alive from agent with port " + std::to_string(port)));
    // SIGKILL cannot be handled, so the agent has no chance to sign off and the service must
    // notice its silence.
    agent.signal(SIGKILL);
    ASSERT_TRUE(agent.wait(std::chrono::seconds(5)));
    // Forty seconds cover a full cleanup period of 30 seconds with ten to spare.
    EXPECT_TRUE(service_.waitForLog("Agent on port " + std::to_string(port) + " is no longer active",
                                    std::chrono::seconds(40)))
        << service_.log();
    // The pass logs the agent, then removes its pin.
    EXPECT_TRUE(orv::test::waitUntil([&] { return !pinned_hash(service_, port); }, std::chrono::seconds(5)));
    // The service now answers as if no agent had ever registered.
    EXPECT_EQ(code_of(post("/v2/agent/service", R"({"type":"message-dialog"})")), 502);
}

// The same clean end as with SIGTERM, for an agent interrupted from a terminal.
TEST_F(ServiceWithAgents, SigintEndsAnAgentWithZero)
{
    service_.start();
    AgentProcess agent(service_, "service");
    registered(agent);
    agent.signal(SIGINT);
    EXPECT_EQ(agent.wait(std::chrono::seconds(10)), 0) << agent.log();
}

// Each agent word works in one mode only: "service" is refused while shared mode is on, "client"
// while it is off. In both cases the agent ends by itself, so the test waits for its exit and
// sends no signal.
TEST_F(ServiceWithAgents, AgentWordsCheckTheSharedMode)
{
    const struct {
        bool shared;
        const char* word;
        const char* line;
    } cases[] = {
        {true, "service", "Shared mode enabled, service client not started"},
        {false, "client", "Shared mode disabled, shared client not started"},
    };
    for (const auto& c : cases) {
        sharedMode(c.shared);
        service_.start();
        AgentProcess agent(service_, c.word);
        // 901, of which a Linux exit status keeps the low eight bits.
        EXPECT_EQ(agent.wait(std::chrono::seconds(20)), 901 & 0xFF) << c.word;
        EXPECT_NE(agent.log().find(c.line), std::string::npos) << agent.log();
        // 901 is 3 * 256 + 133, so the exit status shows just 133; the full number has to be
        // looked for in the log.
        EXPECT_NE(agent.log().find("901"), std::string::npos) << agent.log();
        // The next round changes the setting and starts the same service again, so it must have
        // stopped first.
        ASSERT_EQ(service_.stop(), 0);
    }
}

// Puts a symbolic link where the agent expects its log folder. The agent must keep working and
// registering, but write nothing through the link.
TEST_F(ServiceWithAgents, ALinkedLogFolderSendsTheLogToStandardError)
{
    service_.start();
    const std::filesystem::path elsewhere = service_.programData().parent_path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    // Created before the agent starts, so the agent finds the link instead of making the folder
    // itself.
    std::filesystem::create_directory_symlink(elsewhere, service_.tempFolder() / "MRD");
    AgentProcess agent(service_, "service");
    EXPECT_TRUE(service_.waitForLog("Registered new agent with port", handshake_time)) << service_.log();
    EXPECT_EQ(agent.stop(), 0);
    // Read after the stop, so it includes what the agent wrote while ending.
    const std::string output = agent.output();
    EXPECT_NE(output.find("is not this user's own; logging to standard error"), std::string::npos) << output;
    EXPECT_NE(output.find("Registering agent"), std::string::npos) << output;
    // The link's target stays empty, so no log file or folder was created through it.
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

// The same fixture with shared mode on. The base constructor has finished by then and the service
// is not started yet, so the setting applies from the first start.
class SharedDesktop : public ServiceWithAgents {
protected:
    SharedDesktop() { sharedMode(true); }
};

TEST_F(SharedDesktop, PagesFindTheirUsersAgentWithoutItsChallenge)
{
    service_.start();
    EXPECT_EQ(code_of(post("/v2/agent", R"({"username":"x"})")), 502);
    AgentProcess agent(service_, "client");
    const int port = registered(agent);

    // Test and agent run as the same user, so the name computed here is the one the agent
    // registers under.
    const std::string me = orv::vek::security::hashed_user_name();
    const HttpsReply mine = post("/v2/agent", R"({"username":")" + me + R"("})");
    ASSERT_EQ(mine.status, 200) << mine.body;
    const auto list = mine.json().at("data");
    ASSERT_EQ(list.size(), 1u) << mine.body;
    EXPECT_EQ(list.at(0).at("port").as_integer(), port);
    EXPECT_EQ(list.at(0).at("type").as_string(), "citrix");
    EXPECT_EQ(list.at(0).at("username").as_string(), me);
    // A page may learn port, type and user name; the challenge must not appear in the answer.
    EXPECT_FALSE(list.at(0).has_field("challenge")) << mine.body;

    // A name without agents gives 200 and an empty list. The 502 at the top of the test is for a
    // service with no agents at all.
    const HttpsReply other = post("/v2/agent", R"({"username":"c29tZW9uZSBlbHNl"})");
    EXPECT_EQ(other.status, 200);
    EXPECT_EQ(other.json().at("data").size(), 0u) << other.body;
    // The field has to be called username; any other body is refused as invalid arguments.
    EXPECT_EQ(code_of(post("/v2/agent", R"({"user":"x"})")), 801);
    // Dialogs go to normal-mode agents only.
    EXPECT_EQ(code_of(post("/v2/agent/service", R"({"type":"message-dialog"})")), 502);
    // GET and PUT on v2/agent itself.
    EXPECT_EQ(client().request("GET", "/v2/agent", {{"Origin", origin}}).status, 404);
}

// Follows the path that is passed on: what comes after the port is appended to the agent's v2, and
// the query goes along. The agent's log shows the path it received.
TEST_F(SharedDesktop, PortRoutesReachThatAgentOnly)
{
    service_.start();
    AgentProcess agent(service_, "client");
    const int port = registered(agent);
    const std::string portText = std::to_string(port);

    // The port alone is the agent's v2, the query kept.
    const HttpsReply reached = client().request("GET", "/v2/agent/" + portText + "?x=1", {{"Origin", origin}});
    EXPECT_EQ(reached.status, 200) << reached.body;
    EXPECT_TRUE(reached.json().at("success").as_bool()) << reached.body;
    EXPECT_TRUE(agent.waitForLog("Handling GET /v2?x=")) << agent.log();
    // Further segments go below it: the agent answers its own 404 for v2/v2.
    const HttpsReply below = client().request("GET", "/v2/agent/" + portText + "/v2?x=1", {{"Origin", origin}});
    EXPECT_EQ(below.status, 404) << below.body;
    EXPECT_TRUE(agent.waitForLog("GET /v2/v2?x=")) << agent.log();

    // A port segment with a letter in it matches no route: 404 with an empty body, unlike the
    // agent's own 404 above.
    const HttpsReply letters = client().request("GET", "/v2/agent/" + portText + "x/v2", {{"Origin", origin}});
    EXPECT_EQ(letters.status, 404);
    EXPECT_TRUE(letters.body.empty());
    // A well-formed port that no agent has registered gets as far as the lookup and is answered
    // with code 501.
    const HttpsReply unknown = client().request("GET", "/v2/agent/1/v2", {{"Origin", origin}});
    EXPECT_EQ(code_of(unknown), 501) << unknown.body;
    EXPECT_TRUE(service_.waitForLog("Agent with port 1 not found"));
}

// An agent of another user cannot read the service's key: it presents a certificate of its own,
// and the service pins that one.
TEST_F(ServiceWithAgents, AnAgentOfAnotherUserIsReachedThroughItsOwnPinnedCertificate)
{
    // Only root can start a process as another user, so the test is skipped elsewhere instead of
    // failing.
    if (::geteuid() != 0 || !std::filesystem::exists("/usr/bin/setpriv")) {
        GTEST_SKIP() << "needs root and setpriv";
    }
    service_.start();
    // Has to come before the agent starts, because that user must be able to read the settings and
    // needs a folder of its own.
    orv::test::open_settings_to_other_users(service_);
    const std::filesystem::path own = orv::test::folder_of_other_user(service_);
    AgentProcess::Options options;
    // Changes user and group and drops root's supplementary groups, so no group membership gives
    // the agent access to the service's key.
    options.wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    options.ownFolder = own;
    AgentProcess agent(service_, "service", options);
    const int port = registered(agent);
    const auto pinned = pinned_hash(service_, port);
    // Fatal, because the optional is dereferenced on the next line.
    ASSERT_TRUE(pinned);
    EXPECT_NE(*pinned, hex_sha256_of_pem(service_.certificatePem()));
    EXPECT_NE(agent.log().find("presents a certificate of its own"), std::string::npos) << agent.log();

    // Reached through the pin: the agent's own dialog route refuses a request without its texts.
    const HttpsReply reply = post("/v2/agent/service", R"({"type":"message-dialog"})");
    EXPECT_EQ(code_of(reply), 801) << reply.body;
    // The agent's log confirms that the 801 came from the agent's route and not from the service's
    // own check of the type.
    EXPECT_TRUE(agent.waitForLog("Handled POST Service message dialog")) << agent.log();
    EXPECT_EQ(agent.stop(), 0) << agent.log();
}

}  // namespace
