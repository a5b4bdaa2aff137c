// vek-service as the dialog process: its words in a desktop session of the test's own, answered
// with xdotool, and what it does without a display or with a request it cannot read.
#include "framework/memory/ByteBuffer.hpp"

#include "support/ChildProcess.hpp"
#include "support/DialogSession.hpp"
#include "support/Elapsed.hpp"
#include "support/SessionClipboard.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using orv::test::ChildProcess;
using orv::test::DialogSession;

// Applies to each of the two waits in end() separately, so a program that hangs can hold a test
// for about twice this long.
constexpr auto end_timeout = 30s;

// The dialog words take their JSON request as hex digits. The bytes are encoded as they stand, so
// UTF-8 text in a title needs no escaping, and "{}" gives the digits 7B7D.
std::string hex_of(const std::string& text)
{
    return framework::memory::ByteBuffer(text.begin(), text.end()).toHexString();
}

// A code of -1 remains when the program did not exit in time. No test expects it, so such a run
// fails the comparison.
struct Ended {
    int code = -1;
    std::string output;
};

// One desktop session serves the whole suite, so a window or clipboard text that one test leaves
// behind is there for the next one.
class DialogWords : public ::testing::Test {
protected:
    // Runs before the first fixture object is built. That order matters because the members
    // xdotool and clipboard dereference session_ while each test's fixture is constructed.
    static void SetUpTestSuite() { session_ = new DialogSession(); }
    static void TearDownTestSuite()
    {
        delete session_;
        session_ = nullptr;
    }

    // vek-service <word> <argument> in the session (or in the environment given).
    static std::unique_ptr<ChildProcess> start(const std::string& word, const std::string& argument,
                                               std::optional<std::vector<std::string>> environment = std::nullopt)
    {
        ChildProcess::Options options;
        options.environment = environment ? *environment : session_->environment();
        options.discardStderr = true;
        return std::make_unique<ChildProcess>(std::vector<std::string>{ORV_VEK_SERVICE_PATH, word, argument}, options);
    }

    // Reads the output to its end before waiting for the exit, since a program blocked on a full
    // pipe would never exit. "<no end>" stands in for output that did not finish in time and
    // differs from the empty output the tests expect.
    static Ended end(ChildProcess& program)
    {
        Ended ended;
        ended.output = program.readToEnd(end_timeout).value_or("<no end>");
        ended.code = program.wait(end_timeout).value_or(-1);
        return ended;
    }

    static Ended run(const std::string& word, const std::string& argument,
                     std::optional<std::vector<std::string>> environment = std::nullopt)
    {
        // The temporary process object lives until the end of this full expression, so it outlasts
        // the call to end().
        return end(*start(word, argument, std::move(environment)));
    }

    static DialogSession* session_;
    const orv::test::Xdotool& xdotool = session_->xdotool();
    const orv::test::SessionClipboard clipboard{*session_, ORV_GUI_PROBE};
};

DialogSession* DialogWords::session_ = nullptr;

TEST_F(DialogWords, ARequestThatCannotBeReadEndsWith1WithoutOutputOrWindow)
{
    // Each case breaks at one stage: an odd number of digits, a character that is no hex digit,
    // text that is not JSON, a missing title, an unknown buttons value, or a value of the wrong
    // type. The first consent case lacks the days that the other consent requests in this suite
    // carry.
    const struct {
        const char* word;
        std::string argument;
    } cases[] = {
        {"inputdialog", "7B7"},
        {"pin", "7B7X7D"},
        {"inputdialog", hex_of(R"({"text":"no title"})")},
        {"pin", hex_of("not json")},
        {"messagedialog", hex_of(R"({"title":"t","text":"x","buttons":"maybe"})")},
        {"messagedialog", hex_of(R"({"title":7,"text":"x"})")},
        {"openfiledialog", hex_of(R"({"extensions":"pdf"})")},
        {"consent", hex_of(R"({"title":"t","text":"x","type":"all"})")},
        {"consent", "nothex"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.word) + " " + c.argument);
        const auto start = std::chrono::steady_clock::now();
        const auto ended = run(c.word, c.argument);
        EXPECT_EQ(ended.code, 1);
        EXPECT_EQ(ended.output, "");
        // Code 1 is also what a cancelled dialog gives, so only the time tells a refused request
        // from a window that waited for a user.
        EXPECT_LT(orv::test::since(start), 10s) << "a dialog was shown";
    }
}

TEST_F(DialogWords, WithoutADisplayEveryDialogAnswersAtOnceAsCancelled)
{
    const auto noDisplay = session_->environment({{"DISPLAY", std::nullopt}});
    const std::string texts = hex_of(R"({"title":"Nowhere","text":"x","timeout":0})");
    // The three file and folder words report a cancelled choice with code 0 and empty output, the
    // other words with code 1. For the former the output check is therefore the one that shows
    // nothing was chosen.
    const struct {
        const char* word;
        std::string argument;
        int code;
    } cases[] = {
        {"inputdialog", texts, 1},
        {"pin", texts, 1},
        {"messagedialog", texts, 1},
        {"openfolderdialog", hex_of(R"({"timeout":0})"), 0},
        {"openfiledialog", hex_of(R"({"timeout":0})"), 0},
        {"savefiledialog", hex_of(R"({"timeout":0})"), 0},
        {"consent", hex_of(R"({"title":"t","text":"x","days":1,"type":"all","timeout":0})"), 1},
        {"clipboard", "code", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        const auto start = std::chrono::steady_clock::now();
        const auto ended = run(c.word, c.argument, noDisplay);
        EXPECT_EQ(ended.code, c.code);
        EXPECT_EQ(ended.output, "");
        EXPECT_LT(orv::test::since(start), 10s);
    }
}

TEST_F(DialogWords, ConsentIsYesOnlyWhenTheUserSaysYes)
{
    // Must stay equal to the title inside the request, because focusWindow() finds the dialog by
    // it.
    const std::string title = "Zugriff erlauben? «Karte»";
    const std::string request =
        hex_of(R"({"title":"Zugriff erlauben? «Karte»","text":"Die Seite möchte Ihre Karte lesen.","days":1,)"
               R"("type":"beid","alert_level":"question","alert_position":"center","timeout":30})");
    const struct {
        const char* keys;
        int code;
    } cases[] = {{"Return", 0}, {"alt+n", 1}, {"Escape", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        auto program = start("consent", request);
        session_->focusWindow(title);
        // The clock starts once the window has the focus, so slow start-up is not counted. The 10
        // s limit lies well below the request's timeout of 30, which keeps a dialog that merely
        // timed out, also with code 1, from passing as answered by the key.
        const auto answered = std::chrono::steady_clock::now();
        xdotool.key(c.keys);
        const auto ended = end(*program);
        EXPECT_LT(orv::test::since(answered), 10s) << "the key did not answer the question";
        EXPECT_EQ(ended.code, c.code);
        EXPECT_EQ(ended.output, "");
    }
}

TEST_F(DialogWords, AConsentQuestionLeftOpenEndsAsNoAfterItsTimeOut)
{
    // An end before the second shows it never stood open, one after it that it closed by itself.
    const auto start = std::chrono::steady_clock::now();
    // The class name is needed here because the local variable start hides the member function.
    auto program = DialogWords::start("consent", hex_of(R"({"title":"Wait","text":"x","days":1,"type":"all","timeout":1})"));
    EXPECT_EQ(end(*program).code, 1);
    EXPECT_GE(orv::test::since(start), 1s);
    EXPECT_LT(orv::test::since(start), 10s);
    EXPECT_TRUE(xdotool.waitUntilGone("Wait", 5s));
}

TEST_F(DialogWords, TheClipboardCodeMatchesInAnyLetterCaseAndIsThenEmptied)
{
    {
        // The owner has to stay alive through the run and the check after it, since an X11
        // selection is served by the program that owns it.
        auto owner = clipboard.own("Code-Ä7x");
        // Every letter has its case swapped, including the Ä, so folding only ASCII letters would
        // not match.
        EXPECT_EQ(run("clipboard", "cODE-Ä7X").code, 0);
        EXPECT_EQ(clipboard.text(), "");
    }
    // Apart from letter case the comparison is exact: a line break at the end of either side, a
    // leading space, another last letter or an empty clipboard all count as different. The held
    // text must then survive unchanged.
    const struct {
        const char* held;
        const char* code;
    } differing[] = {
        {"Code-7x\n", "Code-7x"},
        {"Code-7x", "Code-7x\n"},
        {" Code-7x", "Code-7x"},
        {"Code-7x", "Code-7y"},
        {"", "Code-7x"},
    };
    for (const auto& d : differing) {
        SCOPED_TRACE(d.code);
        auto owner = clipboard.own(d.held);
        EXPECT_EQ(run("clipboard", d.code).code, 1);
        EXPECT_EQ(clipboard.text(), d.held) << "the clipboard was changed";
    }
}

}  // namespace
