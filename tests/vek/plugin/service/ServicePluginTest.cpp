// The service plug-in's routes over HTTPS with a stand-in for the dialog process that records
// how it was started: what is refused before anything starts, what reaches the dialog process,
// and the command route.
#include "framework/memory/ByteBuffer.hpp"
#include "vek/plugin/service/ServicePluginRig.hpp"
#include "vek/utils/DialogArgument.hpp"

#include "support/FakeProgramCalls.hpp"
#include "support/LogRecorder.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <future>
#include <sstream>
#include <string>
#include <vector>

namespace {

using orv::test::ServicePluginRig;
using web::json::value;

// The routes that start the dialog program. unsecure-command is left out because it works without
// that program, as the test with the missing program shows.
const std::vector<std::string> dialog_routes = {"input-dialog",     "pin-dialog",       "folder-dialog",
                                                "open-file-dialog", "save-file-dialog", "message-dialog"};

// The recorded calls lie inside folder, so folder is declared first: it is built before calls and
// destroyed after it.
class ServicePluginTest : public ::testing::Test {
protected:
    orv::test::TempFolder folder;
    orv::test::FakeProgramCalls calls{folder / "calls"};
    ServicePluginRig rig{ORV_FAKE_VEK_SERVICE};

    static std::string unhex(const std::string& hex)
    {
        const auto bytes = framework::memory::ByteBuffer::fromHexString(hex);
        return std::string(bytes.begin(), bytes.end());
    }

    // The plug-in's own errors arrive as status 412 with a code in the JSON body. Any other status
    // is returned negated, so an unexpected 200 shows up as -200 and cannot be mistaken for a
    // code.
    static int codeOf(const orv::test::HttpsReply& reply)
    {
        if (reply.status != 412) {
            return -reply.status;
        }
        return reply.json().at("code").as_integer();
    }
};

TEST_F(ServicePluginTest, ARequestThatCannotBeShownIsRefusedBeforeAnythingStarts)
{
    // Hex doubles the size: the x's alone come to about max_argument_bytes digits, and the 23
    // bytes of JSON around them push the argument over the limit.
    const std::string oversized = R"({"title":"t","text":")" + std::string(orv::vek::utils::max_argument_bytes / 2, 'x') + R"("})";
    // The codes tell three kinds of refusal apart: 801 for a missing member, an unknown word or an
    // oversized request, 800 for a wrong JSON type or broken JSON, and 802 for the content type.
    // An empty body is a missing title (801), while a truncated one is a syntax error (800). The
    // two 802 rows carry acceptable bodies, so the content type alone decides them.
    const struct {
        const char* route;
        std::string body;
        const char* contentType;
        int code;
        const char* logged;
    } cases[] = {
        {"input-dialog", R"({"text":"x"})", "application/json", 801, R"(JSON field "title" not found in input data)"},
        {"pin-dialog", R"({"title":"t"})", "application/json", 801, R"(JSON field "text" not found in input data)"},
        {"message-dialog", R"({"title":"t"})", "application/json", 801, R"(JSON field "text" not found in input data)"},
        {"input-dialog", "", "application/json", 801, R"(JSON field "title" not found in input data)"},
        {"pin-dialog", R"(["title","text"])", "application/json", 801, R"(JSON field "title" not found)"},
        {"unsecure-command", R"({"cmd":"true"})", "application/json", 801, R"(JSON field "command" not found)"},
        {"input-dialog", R"({"title":5,"text":"x"})", "application/json", 800, ""},
        {"pin-dialog", R"({"title":"t","text":"x","timeout":"5"})", "application/json", 800, ""},
        {"message-dialog", R"({"title":"t","text":)", "application/json", 800, ""},
        {"open-file-dialog", R"({"extensions":"pdf"})", "application/json", 800, ""},
        {"input-dialog", R"({"title":"t","text":"x"})", "text/plain", 802, ""},
        {"folder-dialog", R"({})", "application/x-www-form-urlencoded", 802, ""},
        {"message-dialog", R"({"title":"t","text":"x","buttons":"maybe"})", "application/json", 801, ""},
        {"message-dialog", R"({"title":"t","text":"x","alert_level":"loud"})", "application/json", 801, ""},
        {"message-dialog", R"({"title":"t","text":"x","alert_position":"aside"})", "application/json", 801, ""},
        {"input-dialog", oversized, "application/json", 801, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.route) + " " + c.body.substr(0, 60) + " " + c.contentType);
        orv::test::LogRecorder log;
        const auto reply = rig.post(c.route, c.body, c.contentType);
        EXPECT_EQ(codeOf(reply), c.code) << reply.body;
        // An empty string in the table means that no particular log entry is expected.
        if (*c.logged) {
            EXPECT_TRUE(log.contains(framework::logging::error, c.logged));
        }
    }
    // Checked once after the loop: the record is not cleared in between, so a start caused by any
    // of the cases would show here.
    EXPECT_EQ(calls.lines(), std::vector<std::string>{}) << "a refused request started a program";
}

TEST_F(ServicePluginTest, TheDialogProcessGetsTheRequestAsReceivedInUpperCaseHex)
{
    // The bodies hold what a round trip through the parsed input would lose or change: the unknown
    // members, 12.7, which parses to 12, and the system32 path, which the folder parser replaces
    // by the home folder in service mode. Finding them intact shows that the received request is
    // passed on, not one rebuilt from the parsed fields.
    const struct {
        const char* route;
        const char* word;
        std::string body;
    } cases[] = {
        {"input-dialog", "inputdialog", R"({"text":"x","title":"Say \"hi\" — Grüße","type":"input-dialog"})"},
        {"pin-dialog", "pin", R"({"text":"PIN","timeout":12.7,"title":"t","unknown":[1,2]})"},
        {"folder-dialog", "openfolderdialog", R"({"path":"C:\\WINDOWS\\system32"})"},
        {"open-file-dialog", "openfiledialog", R"({})"},
        {"save-file-dialog", "savefiledialog", R"({"filename":"a b.txt"})"},
        {"message-dialog", "messagedialog", R"({"buttons":"YES_NO","text":"x","title":"t"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route);
        // Without this the record would still hold the earlier cases, and the count of one line
        // below would fail.
        calls.clear();
        ServicePluginRig::data(rig.post(c.route, c.body));
        const auto lines = calls.lines();
        ASSERT_EQ(lines.size(), 1u);
        // A recorded line is split at white space into the dialog's word and the hex argument. Hex
        // contains no spaces, so even a request with "a b.txt" in it must arrive as a single
        // argument.
        std::istringstream words(lines.front());
        std::string word;
        std::string hex;
        std::string more;
        words >> word >> hex;
        EXPECT_EQ(word, c.word);
        EXPECT_FALSE(words >> more) << "more than one argument";
        // toHexString writes upper case, so decoding and encoding again gives the same text only
        // if it was upper case to begin with.
        EXPECT_EQ(hex, framework::memory::ByteBuffer::fromHexString(hex).toHexString()) << "not upper-case hex";
        // Compared as parsed values, so differences in spacing do not count.
        EXPECT_EQ(value::parse(unhex(hex)), value::parse(c.body));
    }
}

TEST_F(ServicePluginTest, TheAnswersFollowTheDialogProcessesOutputAndExitCode)
{
    // Exit code 0 means accepted. For the input and PIN dialogs another code also drops the
    // output, so "1234" with exit code 1 answers an empty value. The message dialog's flag comes
    // from the exit code alone.
    const struct {
        const char* route;
        const char* output;
        const char* exitCode;
        const char* data;
    } cases[] = {
        {"input-dialog", "typed text", "0", R"({"flag":true,"value":"typed text"})"},
        {"input-dialog", "", "0", R"({"flag":true,"value":""})"},
        // Not accepted: whatever it wrote is no answer.
        {"input-dialog", "partial", "1", R"({"flag":false,"value":""})"},
        {"pin-dialog", "1234", "0", R"({"flag":true,"value":"1234"})"},
        {"pin-dialog", "1234", "1", R"({"flag":false,"value":""})"},
        {"folder-dialog", "/home/user/Dokumente", "0", R"({"value":"/home/user/Dokumente"})"},
        {"open-file-dialog", "", "1", R"({"value":""})"},
        {"save-file-dialog", "/tmp/a b.txt", "0", R"({"value":"/tmp/a b.txt"})"},
        {"message-dialog", "", "0", R"({"flag":true})"},
        {"message-dialog", "", "1", R"({"flag":false})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.route) + " " + c.output + " " + c.exitCode);
        // Both variables must be set before the request, because the program that reads them is
        // started while the request is handled. Their scope ends with the case, so nothing carries
        // over to the next one.
        orv::test::ScopedEnvironment answer("ORV_FAKE_ANSWER", std::string(c.output));
        orv::test::ScopedEnvironment exitCode("ORV_FAKE_EXIT_CODE", std::string(c.exitCode));
        // Holds both required members, so the same body passes on all of these routes.
        const std::string body = R"({"title":"t","text":"x"})";
        EXPECT_EQ(ServicePluginRig::data(rig.post(c.route, body)), value::parse(c.data));
    }
}

TEST_F(ServicePluginTest, AtLogLevelFullThePinNeverReachesTheLogWhileOtherAnswersDo)
{
    orv::test::ScopedEnvironment exitCode("ORV_FAKE_EXIT_CODE", std::string("0"));
    orv::test::LogRecorder log;
    {
        // The inner scope ends this answer before the next one is set, while the exit code and the
        // log recorder span both requests.
        orv::test::ScopedEnvironment answer("ORV_FAKE_ANSWER", std::string("917364"));
        EXPECT_EQ(ServicePluginRig::data(rig.post("pin-dialog", R"({"title":"t","text":"x"})")).at("value").as_string(),
                  "917364");
    }
    {
        orv::test::ScopedEnvironment answer("ORV_FAKE_ANSWER", std::string("visible answer"));
        ServicePluginRig::data(rig.post("input-dialog", R"({"title":"t","text":"x"})"));
    }
    bool inputLogged = false;
    for (const auto& entry : log.entries()) {
        EXPECT_EQ(entry.text.find("917364"), std::string::npos) << entry.text;
        // At least one entry that starts with "--> " must carry the other dialog's answer. That
        // proves answers are logged at this level, so the missing PIN means it was held back.
        inputLogged = inputLogged || (entry.text.rfind("--> ", 0) == 0 && entry.text.find("visible answer") != std::string::npos);
    }
    EXPECT_TRUE(inputLogged);
    EXPECT_TRUE(log.contains(framework::logging::debug, "Handled POST Service pin dialog"));
    EXPECT_TRUE(log.contains(framework::logging::debug, "Handled POST Service input dialog"));
}

TEST_F(ServicePluginTest, WithoutItsProgramEveryDialogRouteAnswers355)
{
    // A second rig beside the fixture's own; its program path lies in the test's folder, where
    // nothing of that name was created.
    ServicePluginRig missing(folder / "no-such-program");
    for (const auto& route : dialog_routes) {
        SCOPED_TRACE(route);
        const auto reply = missing.post(route, R"({"title":"t","text":"x"})");
        EXPECT_EQ(codeOf(reply), 355) << reply.body;
        EXPECT_EQ(reply.json().at("description").as_string(), "Failed to notify the user");
    }
    // The command route still succeeds, so it does not depend on the dialog program.
    EXPECT_EQ(ServicePluginRig::data(missing.post("unsecure-command", R"({"command":"true"})")).at("flag").as_bool(),
              true);
}

TEST_F(ServicePluginTest, TheListenersServePostOnTheirExactAddressesOnly)
{
    // A known address with another method gives 405, while a longer or unknown address gives 404.
    // The POST to the longer address carries a valid body, so the address is the one thing wrong
    // with it.
    for (const auto& route : dialog_routes) {
        SCOPED_TRACE(route);
        for (const char* method : {"GET", "PUT", "DELETE"}) {
            EXPECT_EQ(rig.host.https.client().request(method, "/v2/service/" + route, rig.host.pageHeaders()).status, 405)
                << method;
        }
        EXPECT_EQ(rig.host.https.client()
                      .request("POST", "/v2/service/" + route + "/x", rig.host.pageHeaders(), R"({"title":"t","text":"x"})")
                      .status,
                  404);
    }
    EXPECT_EQ(rig.host.https.client().request("POST", "/v2/service/other", rig.host.pageHeaders(), "{}").status, 404);
    EXPECT_EQ(calls.lines(), std::vector<std::string>{});
}

TEST_F(ServicePluginTest, TheCommandRouteAnswersTheExitStatusAndBothStreamsInOrder)
{
    // The flag tells whether the exit status was 0, but unlike a cancelled dialog a failed command
    // keeps its output: exit 3 still returns "Grüße". In the first row "two" goes to the error
    // stream and must appear between the two lines of the other stream. The ls row has no fixed
    // data because the wording of its message depends on the system.
    const struct {
        const char* command;
        const char* data;
    } cases[] = {
        {"echo one; echo two >&2; echo three", R"({"flag":true,"value":"one\ntwo\nthree\n"})"},
        {"printf 'Grüße'; exit 3", R"({"flag":false,"value":"Grüße"})"},
        {"ls /no/such/folder/here", nullptr},
        {"true", R"({"flag":true,"value":""})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        value body = value::object();
        body["command"] = value::string(c.command);
        const value data = ServicePluginRig::data(rig.post("unsecure-command", body.serialize()));
        if (c.data) {
            EXPECT_EQ(data, value::parse(c.data));
        } else {
            // For the ls row it is enough that the command failed and that its message names the
            // folder, which shows that the error stream was captured.
            EXPECT_FALSE(data.at("flag").as_bool());
            EXPECT_NE(data.at("value").as_string().find("/no/such/folder/here"), std::string::npos) << data.serialize();
        }
    }
}

TEST_F(ServicePluginTest, TwoCommandsAtOnceKeepTheirOwnOutput)
{
    // Each waits until both run, so they overlap for certain.
    const auto marker = (folder / "running").string();
    // The command prints its start line, adds a line to the shared marker file and waits until the
    // file has two lines, then writes its end line to the error stream. The wait is capped at 200
    // rounds of 0.05 s, about 10 s, so a command whose partner never starts still ends.
    const auto command = [&](const std::string& name) {
        value body = value::object();
        body["command"] = value::string("echo " + name + "-start; echo " + name + " >> '" + marker +
                                        "'; i=0; while [ $(wc -l < '" + marker + "') -lt 2 ] && [ $i -lt 200 ]; do "
                                        "sleep 0.05; i=$((i+1)); done; echo " + name + "-end >&2");
        return body.serialize();
    };
    // Both requests are sent before either reply is awaited; waiting for the first reply here
    // would leave the first command without its partner until its wait runs out.
    auto first = rig.postAsync("unsecure-command", command("first"));
    auto second = rig.postAsync("unsecure-command", command("second"));
    // A line from the other command, or a missing one of its own, would break the exact match.
    // Start and end come from different streams, so both streams must stay with their own request.
    EXPECT_EQ(ServicePluginRig::data(first.get()), value::parse(R"({"flag":true,"value":"first-start\nfirst-end\n"})"));
    EXPECT_EQ(ServicePluginRig::data(second.get()),
              value::parse(R"({"flag":true,"value":"second-start\nsecond-end\n"})"));
}

}  // namespace

namespace {

TEST_F(ServicePluginTest, TheCommandLineNeverReachesTheLog)
{
    orv::test::LogRecorder log;
    // The shell treats everything after # as a comment, so this runs plain true while the marked
    // text is still part of the command line.
    EXPECT_EQ(ServicePluginRig::data(rig.post("unsecure-command", R"({"command":"true # token=Zq81-secret"})")),
              value::parse(R"({"flag":true,"value":""})"));
    // Shows that handling the request did write to the log, so the search below does not pass
    // merely because nothing was recorded.
    EXPECT_TRUE(log.contains(framework::logging::debug, "Handled POST Service unsecure command"));
    for (const auto& entry : log.entries()) {
        EXPECT_EQ(entry.text.find("Zq81-secret"), std::string::npos) << entry.text;
    }
}

}  // namespace
