// The service plug-in with the real dialog process: GTK dialogs on a virtual display of the
// test's own, answered with xdotool as a user would, their answers read over HTTPS.
#include "vek/plugin/service/ServicePluginRig.hpp"

#include "support/DialogSession.hpp"
#include "support/Elapsed.hpp"
#include "support/LogRecorder.hpp"
#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace {

using namespace std::chrono_literals;
using orv::test::DialogSession;
using orv::test::ServicePluginRig;
using web::json::value;
namespace fs = std::filesystem;

// One dialog session is shared by the whole suite, while the plug-in rig and the folder are made
// anew for each test. The member order matters: inSession dereferences session_, so SetUpTestSuite
// must have run, and since it is declared before rig it is in place when the rig starts and is
// still there when the rig is destroyed.
class ServicePluginDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { session_ = new DialogSession(); }
    static void TearDownTestSuite()
    {
        delete session_;
        session_ = nullptr;
    }

    // The request's answer after `act` has been done to its dialog, found by its title.
    value answer(const std::string& route, const value& request, const std::function<void(unsigned long)>& act)
    {
        // The answer comes only once the dialog is closed, so a blocking post would keep the test
        // from ever acting on it. The request therefore runs in the background, and get() below
        // waits for the reply after the dialog has been dealt with.
        auto reply = rig.postAsync(route, request.serialize());
        act(session_->focusWindow(request.at("title").as_string()));
        return ServicePluginRig::data(reply.get());
    }

    // The time-out is always sent, even when it is 0, so the default of 60 seconds that applies to
    // an absent member plays no part here.
    static value request(const std::string& title, std::uint32_t timeout = 0)
    {
        value body = value::object();
        body["title"] = value::string(title);
        body["text"] = value::string("Bitte antworten — «ok»");
        body["timeout"] = value::number(timeout);
        return body;
    }

    static DialogSession* session_;
    orv::test::InDialogSession inSession{*session_};
    const orv::test::Xdotool& xdotool = session_->xdotool();
    ServicePluginRig rig{ORV_VEK_SERVICE_PATH};
    orv::test::TempFolder folder;
};

DialogSession* ServicePluginDialogTest::session_ = nullptr;

TEST_F(ServicePluginDialogTest, TheInputDialogAnswersWhatTheUserDid)
{
    // The escape and closed rows type text first, so they show that a cancelled dialog gives up
    // what was typed. "empty" differs from them in the flag alone: an accepted empty text is still
    // an acceptance.
    const struct {
        const char* name;
        std::function<void(const orv::test::Xdotool&, unsigned long)> act;
        const char* data;
    } cases[] = {
        {"typed", [](const auto& x, unsigned long) { x.type("Grüße €5"); x.key("Return"); },
         R"({"flag":true,"value":"Grüße €5"})"},
        {"empty", [](const auto& x, unsigned long) { x.key("Return"); }, R"({"flag":true,"value":""})"},
        {"escape", [](const auto& x, unsigned long) { x.type("abc"); x.key("Escape"); }, R"({"flag":false,"value":""})"},
        {"closed", [](const auto& x, unsigned long window) { x.type("abc"); x.close(window); },
         R"({"flag":false,"value":""})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Quotes and non-ASCII reach the window intact: it is found by this very title.
        const value body = request(std::string("Say \"hi\" — ") + c.name + " ✓");
        EXPECT_EQ(answer("input-dialog", body, [&](unsigned long window) { c.act(xdotool, window); }),
                  value::parse(c.data));
    }
}

TEST_F(ServicePluginDialogTest, DialogsLeftOpenEndAsCancelledAfterTheirTimeOut)
{
    // The shape of a cancelled answer depends on the route: flag and value for the text dialogs,
    // the flag alone for a message, and an empty value for a picker.
    const struct {
        const char* route;
        const char* data;
    } cases[] = {
        {"input-dialog", R"({"flag":false,"value":""})"},
        {"pin-dialog", R"({"flag":false,"value":""})"},
        {"message-dialog", R"({"flag":false})"},
        {"folder-dialog", R"({"value":""})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route);
        // Not looked for on the screen, where it may be gone by then: an answer before the
        // second shows it never stood open, one after it that it closed by itself.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ServicePluginRig::data(rig.post(c.route, request(std::string("Late ") + c.route, 1).serialize())),
                  value::parse(c.data));
        EXPECT_GE(orv::test::since(start), 1s);
        // The bound lies far below the default of 60 seconds, so a time-out of 1 that got lost on
        // its way to the dialog would fail here.
        EXPECT_LT(orv::test::since(start), 10s);
    }
}

TEST_F(ServicePluginDialogTest, AtLogLevelFullThePinStaysOutOfTheLogWhileAnInputAnswerIsThere)
{
    // The recorder is in place before the first dialog opens, so it covers both exchanges.
    orv::test::LogRecorder log;
    EXPECT_EQ(answer("pin-dialog", request("PIN bitte"), [&](unsigned long) {
                  xdotool.type("917364");
                  xdotool.key("Return");
              }),
              value::parse(R"({"flag":true,"value":"917364"})"));
    // This answer is the counterpart to the PIN: its text has to turn up in the log, otherwise the
    // absence of the PIN could simply mean that no answers were logged.
    EXPECT_EQ(answer("input-dialog", request("Name bitte"), [&](unsigned long) {
                  xdotool.type("Jünger");
                  xdotool.key("Return");
              }),
              value::parse(R"({"flag":true,"value":"Jünger"})"));
    bool inputLogged = false;
    for (const auto& entry : log.entries()) {
        EXPECT_EQ(entry.text.find("917364"), std::string::npos) << entry.text;
        // Searching backwards from position 0 can match only at the very start, so this asks
        // whether the entry begins with "--> ".
        inputLogged = inputLogged || (entry.text.rfind("--> ", 0) == 0 && entry.text.find("Jünger") != std::string::npos);
    }
    EXPECT_TRUE(inputLogged);
}

TEST_F(ServicePluginDialogTest, TheMessageDialogIsTrueForOkAndYesOnly)
{
    // The answer carries nothing but a flag, so No and Cancel look the same to the caller. The two
    // spellings of yes_no also show that the word's case makes no difference on the way to the
    // real dialog.
    const struct {
        const char* buttons;
        const char* keys;
        bool flag;
    } cases[] = {
        {"ok", "Return", true},
        {"ok_cancel", "Escape", false},
        {"YES_NO", "Return", true},
        {"yes_no", "alt+n", false},
        {"yes_no_cancel", "Escape", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.buttons) + " " + c.keys);
        value body = request(std::string("Frage ") + c.buttons);
        body["buttons"] = value::string(c.buttons);
        body["alert_level"] = value::string("question");
        body["alert_position"] = value::string("center");
        EXPECT_EQ(answer("message-dialog", body, [&](unsigned long) { xdotool.key(c.keys); }),
                  value::parse(c.flag ? R"({"flag":true})" : R"({"flag":false})"));
    }
}

TEST_F(ServicePluginDialogTest, PickersAnswerTheChosenPathOrNothing)
{
    // The folder and the file must exist before they are picked; the umlaut checks that a
    // non-ASCII path survives the trip back.
    fs::create_directory(folder / "Gewählt");
    orv::test::writeFile(folder / "Bericht.pdf", "pdf");
    const auto choose = [&](const fs::path& path) {
        // path is captured by copy because the parameter is gone by the time the returned function
        // runs.
        return [&, path](unsigned long) {
            // In a GTK file chooser ctrl+l opens the location entry, so a full path can be typed
            // instead of clicking through folders.
            xdotool.key("ctrl+l");
            xdotool.type(path.string());
            xdotool.key("Return");
        };
    };
    const auto cancel = [&](unsigned long) { xdotool.key("Escape"); };

    value pickFolder = value::object();
    pickFolder["title"] = value::string("Ordner wählen");
    pickFolder["path"] = value::string(folder.path().string());
    // The path is pasted into the JSON text without escaping, so it must not contain a quote or a
    // backslash.
    EXPECT_EQ(answer("folder-dialog", pickFolder, choose(folder / "Gewählt")),
              value::parse(R"({"value":")" + (folder / "Gewählt").string() + R"("})"));
    EXPECT_EQ(answer("folder-dialog", pickFolder, cancel), value::parse(R"({"value":""})"));

    // Copying the folder request keeps the same starting path; the new title is what answer() uses
    // to find this dialog's window.
    value open = pickFolder;
    open["title"] = value::string("Datei öffnen");
    open["extensions"] = value::parse(R"(["pdf"])");
    EXPECT_EQ(answer("open-file-dialog", open, choose(folder / "Bericht.pdf")),
              value::parse(R"({"value":")" + (folder / "Bericht.pdf").string() + R"("})"));
    EXPECT_EQ(answer("open-file-dialog", open, cancel), value::parse(R"({"value":""})"));

    value save = pickFolder;
    save["title"] = value::string("Speichern unter");
    save["filename"] = value::string("Neu.txt");
    // Return alone accepts the proposal, so the expected path is the requested folder joined with
    // the requested file name. Neu.txt is not created beforehand: a save target need not exist.
    EXPECT_EQ(answer("save-file-dialog", save, [&](unsigned long) { xdotool.key("Return"); }),
              value::parse(R"({"value":")" + (folder / "Neu.txt").string() + R"("})"));
    EXPECT_EQ(answer("save-file-dialog", save, cancel), value::parse(R"({"value":""})"));
}

}  // namespace
