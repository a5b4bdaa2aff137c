// The card containers' PIN dialog: its texts by language and the agent's road through the dialog
// process (played by the fake program); the service's road to a stand-in of its agent route.
#include "vek/dialog/VekPinDialog.hpp"

#include "framework/memory/ByteBuffer.hpp"
#include "vek/VekException.hpp"
#include "vek/config/VekConfig.hpp"
#include "vek/rest/HttpRequest.hpp"
#include "vek/rest/VekRestListener.hpp"
#include "vek/rest/VekRestUtils.hpp"

#include "support/Elapsed.hpp"
#include "support/FakeProgramCalls.hpp"
#include "support/HttpsRig.hpp"
#include "support/ListenerTls.hpp"
#include "support/LogRecorder.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempFolder.hpp"

#include <cpprest/http_headers.h>
#include <cpprest/http_msg.h>
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <vector>

namespace {

using namespace std::chrono_literals;
using orv::vek::config::run_mode_t;
using orv::vek::config::VekConfig;
using orv::vek::dialog::pin_dialog_texts;
using orv::vek::dialog::show_pin_dialog;
using web::json::value;

// Serves the agent's road, where the fake program plays the dialog process and nothing goes over
// HTTP. The fixture for the service builds on it and adds the route.
class PinDialog : public ::testing::Test {
protected:
    // The default port is a mere filler on the agent's road; the service's fixture passes the one
    // its listener got.
    VekConfig config(run_mode_t mode, int port = 10443) const
    {
        VekConfig result("https://localhost", port, 60, "uid", (folder / "data").string(), (folder / "cards").string());
        result.run_mode = mode;
        result.setExecPath(ORV_FAKE_VEK_SERVICE);
        return result;
    }

    // The request the dialog process got, from its recorded command line "pin <hex>".
    value requestOfTheRun() const
    {
        const auto lines = calls.lines();
        // Anything but exactly one "pin" run is reported here, and the null returned makes a
        // comparison by the caller fail as well instead of reading a line that is not there.
        if (lines.size() != 1 || lines[0].rfind("pin ", 0) != 0) {
            ADD_FAILURE() << "not one dialog run";
            return value::null();
        }
        const std::string hex = lines[0].substr(4);
        // Encoding writes upper case, so this holds only if the program was given upper-case hex.
        EXPECT_EQ(hex, framework::memory::ByteBuffer::fromHexString(hex).toHexString()) << "not upper case";
        const auto bytes = framework::memory::ByteBuffer::fromHexString(hex);
        return value::parse(std::string(bytes.begin(), bytes.end()));
    }

    // Searches the entries of every level. It serves both to find an expected message and to show
    // that a PIN was not logged.
    bool logHolds(const std::string& text) const
    {
        for (const auto& entry : log.entries()) {
            if (entry.text.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    orv::test::TempFolder folder;
    orv::test::FakeProgramCalls calls{folder / "calls"};
    orv::test::LogRecorder log;
};

// The language is matched as a whole and without regard to case: "Nl" is Dutch, but "nl-BE" is not
// cut down to "nl" and gets the English texts, as an unknown or empty language does.
TEST_F(PinDialog, TextsFollowTheRequestLanguage)
{
    const struct {
        const char* language;
        const char* title;
        const char* text;
    } cases[] = {
        {"FR", "Code PIN requis", "Veuillez entrer votre code PIN"},
        {"de", "PIN erforderlich", "Bitte geben Sie Ihren PIN-Code ein"},
        {"Nl", "PIN vereist", "Voer uw pincode in"},
        {"en", "PIN required", "Please enter your PIN code"},
        {"es", "PIN required", "Please enter your PIN code"},
        {"nl-BE", "PIN required", "Please enter your PIN code"},
        {"", "PIN required", "Please enter your PIN code"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        EXPECT_STREQ(pin_dialog_texts(c.language).title, c.title);
        EXPECT_STREQ(pin_dialog_texts(c.language).text, c.text);
    }
}

TEST_F(PinDialog, AnAgentRunsTheDialogProcessAndTakesWhatItPrints)
{
    // What the fake program prints, which is the PIN when it ends with exit code 0.
    orv::test::ScopedEnvironment answer("ORV_FAKE_ANSWER", std::string("4711"));
    orv::test::ScopedEnvironment exitCode("ORV_FAKE_EXIT_CODE", std::string("0"));
    web::http::http_headers headers;
    // Header names are compared without regard to case; the test for the service writes this one
    // in another case.
    headers.add("x-language-code", "FR");
    for (const run_mode_t mode : {run_mode_t::client, run_mode_t::service}) {
        SCOPED_TRACE(static_cast<int>(mode));
        // requestOfTheRun() accepts only a single recorded run, so the one of the previous mode
        // has to go.
        calls.clear();
        EXPECT_EQ(show_pin_dialog(config(mode), headers, 30), std::make_pair(true, std::string("4711")));
        EXPECT_EQ(requestOfTheRun(),
                  value::parse(R"({"title":"Code PIN requis","text":"Veuillez entrer votre code PIN","timeout":30})"));
    }
    // The PIN passes through the process's output and must not reach the log.
    EXPECT_FALSE(logHolds("4711"));
}

// The exit code decides: with 1 the printed "4711" is dropped and the PIN comes back empty. No
// headers are given, so the English title is used.
TEST_F(PinDialog, AnAgentsDialogThatEndsWithoutAPinGivesNone)
{
    orv::test::ScopedEnvironment answer("ORV_FAKE_ANSWER", std::string("4711"));
    orv::test::ScopedEnvironment exitCode("ORV_FAKE_EXIT_CODE", std::string("1"));
    EXPECT_EQ(show_pin_dialog(config(run_mode_t::client), {}, 30), std::make_pair(false, std::string()));
    EXPECT_EQ(requestOfTheRun().at("title").as_string(), "PIN required");
}

// The process gets its own time-out plus a grace period in which to end by itself, and is stopped
// after that. The lower bound shows that the grace is granted, the upper one leaves 5 s for
// stopping it.
TEST_F(PinDialog, AnAgentStopsADialogProcessThatOutlivesItsTimeOut)
{
    orv::test::ScopedEnvironment hang("ORV_FAKE_HANG", std::string("1"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(show_pin_dialog(config(run_mode_t::client), {}, 1), std::make_pair(false, std::string()));
    const auto waited = orv::test::since(start);
    EXPECT_GE(waited, 1s + orv::vek::dialog::pin_dialog_grace);
    EXPECT_LT(waited, 1s + orv::vek::dialog::pin_dialog_grace + 5s);
    EXPECT_TRUE(logHolds("did not end in time and is stopped"));
}

TEST_F(PinDialog, AnAgentWithoutItsProgramRaises)
{
    VekConfig agent = config(run_mode_t::client);
    agent.setExecPath((folder / "missing").string());
    // A program that cannot be started is an exception here, so it differs from a user who gives
    // no PIN.
    EXPECT_THROW(show_pin_dialog(agent, {}, 30), orv::vek::VekIoNotificationException);
}

// The service asks its agent route, played here by a stand-in answering `answerBody`.
class PinDialogInTheService : public PinDialog {
protected:
    // The certificate is set up before the listener opens. The handler reads the answer only when
    // a request arrives, so the tests can set it after this constructor.
    PinDialogInTheService()
    {
        orv::test::serve_rig_certificate(rig);
        standIn.emplace(rig.open([this](int port) {
            const VekConfig service = config(run_mode_t::server, port);
            return orv::vek::rest::make_exact_path_listener(
                service, orv::vek::rest::make_uri(service, "agent/service"), {"POST"},
                [this](web::http::http_request request) {
                    {
                        // The lock covers the record alone and is released before the answer is
                        // sent.
                        std::lock_guard<std::mutex> lock(mutex);
                        received.push_back(orv::vek::rest::HttpRequest(request).jsonBody());
                    }
                    web::http::http_response response(200);
                    response.set_body(answerBody, "application/json");
                    orv::vek::rest::send_response(request, response);
                });
        }));
    }

    VekConfig service() const { return config(run_mode_t::server, rig.port()); }

    // The folder belongs to the base class, so it exists by the time this path is built.
    orv::test::ScopedEnvironment configHome{"XDG_CONFIG_HOME", (folder / "config").string()};
    orv::test::HttpsRig rig;
    // Set between calls, because the handler reads it on the listener's thread without the lock.
    std::string answerBody;
    std::mutex mutex;
    std::vector<value> received;
    // Declared last and so destroyed first, before the list and the mutex that its handler uses.
    std::optional<orv::vek::rest::RestListener> standIn;
};

TEST_F(PinDialogInTheService, TheAgentIsAskedForAPinDialogAndItsAnswerIsThePin)
{
    web::http::http_headers headers;
    headers.add("X-Language-Code", "de");
    answerBody = R"({"success":true,"data":{"flag":true,"value":"2580"}})";
    EXPECT_EQ(show_pin_dialog(service(), headers, 20), std::make_pair(true, std::string("2580")));
    answerBody = R"({"success":true,"data":{"flag":false,"value":""}})";
    // A false flag is a normal answer without a PIN and raises nothing.
    EXPECT_EQ(show_pin_dialog(service(), headers, 20), std::make_pair(false, std::string()));

    // Both calls have returned, so holding the lock to the end keeps no handler waiting.
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(received.size(), 2u);
    // The texts are those an agent would show for "de". The added type tells the shared route
    // which dialog is wanted.
    EXPECT_EQ(received[0], value::parse(R"({"title":"PIN erforderlich","text":"Bitte geben Sie Ihren PIN-Code ein",)"
                                        R"("timeout":20,"type":"pin-dialog"})"));
    // The service starts no dialog process itself, and the PIN it receives over HTTP stays out of
    // the log too.
    EXPECT_TRUE(calls.lines().empty());
    EXPECT_FALSE(logHolds("2580"));
}

}  // namespace
