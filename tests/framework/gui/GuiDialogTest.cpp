// Real GTK dialogs on a virtual X display, shown by orv-gui-probe (one dialog per process) and
// answered with xdotool the way a user would: typing, keys, and clicks on the buttons.
#include "framework/memory/ByteBuffer.hpp"

#include "support/ChildProcess.hpp"
#include "support/TempFolder.hpp"
#include "support/Xdotool.hpp"
#include "support/XvfbDisplay.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using orv::test::ChildProcess;
using orv::test::TempFolder;
using orv::test::Xdotool;
using orv::test::XvfbDisplay;
using orv::test::writeFile;
namespace fs = std::filesystem;
using clock = std::chrono::steady_clock;

// Bounds each wait for a window or a window state. It is an upper limit, so a quick probe does not
// slow the test down.
constexpr auto window_timeout = 15s;
constexpr auto answer_timeout = 15s;

// The probe sends texts as hex, so that spaces and line breaks cannot split a report line or one
// of its words.
std::string unhex(const std::string& text)
{
    const auto bytes = framework::memory::ByteBuffer::fromHexString(text);
    return std::string(bytes.begin(), bytes.end());
}

// A label, button or entry as the probe reports it, in screen coordinates.
struct Widget {
    std::string kind;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool flag = false;  // label: markup used; button: sensitive; entry: text visible
    std::string text;

    // Whole pixels, rounded down: x 165 and width 80 give 205. Used as the point to click.
    int centreX() const { return x + width / 2; }
    int centreY() const { return y + height / 2; }
};

// A copy of what the probe reported at one moment. It does not follow later changes, so tests ask
// again after input that alters the dialog.
struct Window {
    unsigned long id = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::string title;
    std::vector<Widget> widgets;
    std::vector<std::string> filters;  // of a file chooser
    std::string folder;
    // Stays empty unless a name line was reported, which keeps "no name" apart from an empty name.
    std::optional<std::string> name;

    // Both kind and text must match exactly, and the first match wins. The pointer leads into this
    // window's own widget list, so it is valid only while this object lives and the list is
    // unchanged.
    const Widget* find(const std::string& kind, const std::string& text) const
    {
        for (const auto& widget : widgets) {
            if (widget.kind == kind && widget.text == text) {
                return &widget;
            }
        }
        return nullptr;
    }

    // Captions keep the order of the report, so comparing them also checks the order of the
    // buttons.
    std::vector<std::string> buttons() const
    {
        std::vector<std::string> captions;
        for (const auto& widget : widgets) {
            if (widget.kind == "button") {
                captions.push_back(widget.text);
            }
        }
        return captions;
    }
};

// A field stays empty unless the probe's reply carries it. Tests rely on this to tell an empty
// text from no text at all.
struct Answer {
    std::optional<bool> flag;
    std::optional<std::string> text;
    std::optional<std::string> error;
    std::chrono::milliseconds runtime{0};  // of the probe until it answered
};

// One run of orv-gui-probe: a dialog in a process of its own, killed if the test ends first.
class Probe {
public:
    // The process starts while the members are still being initialised, which is why command() and
    // options() are static and touch no member.
    Probe(const std::vector<std::string>& environment, const std::vector<std::string>& arguments)
        : process_(command(arguments), options(environment))
    {
    }

    // The visible windows of the probe with their widgets, as they are now.
    std::vector<Window> windows()
    {
        // The signal asks for one report. Its default action ends a process, so sending it before
        // the probe has installed its handler would kill the probe.
        process_.signal(SIGUSR1);
        std::vector<Window> result;
        for (;;) {
            // The limit holds for each line, not for the report as a whole.
            const auto line = process_.readLine(10s);
            if (!line) {
                throw std::runtime_error("the probe did not report its windows");
            }
            std::istringstream in(*line);
            std::string kind;
            in >> kind;
            // Fresh for each line: when the text is empty there is no word left to read, and the
            // string simply stays empty.
            std::string hex;
            if (kind == "end") {
                return result;
            }
            if (kind == "window") {
                Window window;
                in >> window.id >> window.x >> window.y >> window.width >> window.height >> hex;
                window.title = unhex(hex);
                result.push_back(window);
            } else if (kind == "label" || kind == "button" || kind == "entry") {
                Widget widget;
                widget.kind = kind;
                in >> widget.x >> widget.y >> widget.width >> widget.height >> widget.flag >> hex;
                widget.text = unhex(hex);
                // Widgets, filters, folder and name belong to the window line read last, so the
                // probe has to send that line before them.
                result.back().widgets.push_back(widget);
            } else if (kind == "filter") {
                in >> hex;
                result.back().filters.push_back(unhex(hex));
            } else if (kind == "folder") {
                in >> hex;
                result.back().folder = unhex(hex);
            } else if (kind == "name") {
                in >> hex;
                result.back().name = unhex(hex);
            } else {
                answerLines_.push_back(*line);  // the answer came while the windows were asked for
            }
        }
    }

    // The windows once the condition holds for them; fails after the time-out. Only once a
    // window of the probe is visible, since its report handler is installed by then.
    std::vector<Window> windowsWhen(const std::function<bool(const std::vector<Window>&)>& condition)
    {
        const auto deadline = clock::now() + window_timeout;
        for (;;) {
            // There is no sleep in this loop; waiting for the probe's next report paces it. The
            // condition is tested before the deadline, so a state reached late still counts.
            auto current = windows();
            if (condition(current)) {
                return current;
            }
            // Once the probe has answered, its dialog is over and the state can no longer come, so
            // there is no point in waiting out the time.
            if (clock::now() >= deadline || hasAnswered()) {
                throw std::runtime_error("the probe's windows did not reach the expected state");
            }
        }
    }

    Window windowTitled(const std::string& title)
    {
        // The wait ends only when a window with this title is in the list, so the loop finds it.
        // It is returned by value because the list goes away with the loop.
        for (const auto& window : windowsWhen([&](const auto& all) { return find(all, title) != nullptr; })) {
            if (window.title == title) {
                return window;
            }
        }
        return {};
    }

    // Whether the probe printed its answer already, without waiting.
    bool hasAnswered()
    {
        // Reading drains what has arrived, and the lines are stored so that a later answer() still
        // finds them.
        while (const auto line = process_.readLine(0ms)) {
            answerLines_.push_back(*line);
        }
        return !answerLines_.empty();
    }

    // The answer, after which the probe must end.
    Answer answer(std::chrono::milliseconds timeout = answer_timeout)
    {
        // The deadline is fixed once, so lines that are read and dropped do not prolong the wait.
        const auto deadline = clock::now() + timeout;
        while (answerLines_.empty()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
            // Past the deadline the remaining time is negative. It is raised to zero, which still
            // takes a line that is already there.
            const auto line = process_.readLine(std::max(left, 0ms));
            if (!line) {
                throw std::runtime_error("the probe gave no answer in time");
            }
            // With position 0 rfind can match only at the start, so this is a prefix test. Lines
            // of another kind are dropped here.
            if (line->rfind("result", 0) == 0 || line->rfind("error", 0) == 0) {
                answerLines_.push_back(*line);
            }
        }
        // An answer may have been stored earlier by windows() or hasAnswered(). The loop above is
        // then skipped and the first stored line is used.
        std::istringstream in(answerLines_.front());
        std::string word;
        in >> word;
        Answer answer;
        if (word == "error") {
            in >> word;
            answer.error = unhex(word);
        }
        // The remaining words are key=value pairs in any order. "result flag=1 text=3132 ms=40"
        // gives flag true, text "12" and a runtime of 40 ms, and a bare "text=" gives an empty
        // text, not a missing one.
        while (in >> word) {
            if (word.rfind("flag=", 0) == 0) {
                answer.flag = word == "flag=1";
            } else if (word.rfind("text=", 0) == 0) {
                answer.text = unhex(word.substr(5));
            } else if (word.rfind("ms=", 0) == 0) {
                answer.runtime = std::chrono::milliseconds(std::stol(word.substr(3)));
            }
        }
        // A probe that hangs after its answer is recorded as a failure, but the answer is still
        // returned, so the caller's own checks run as well.
        EXPECT_TRUE(process_.wait(10s).has_value()) << "the probe did not end after answering";
        return answer;
    }

    ChildProcess& process() { return process_; }

    // The pointer leads into the caller's list and must not outlive it. Static, so that conditions
    // passed to windowsWhen can use it without a probe.
    static const Window* find(const std::vector<Window>& windows, const std::string& title)
    {
        for (const auto& window : windows) {
            if (window.title == title) {
                return &window;
            }
        }
        return nullptr;
    }

private:
    static std::vector<std::string> command(const std::vector<std::string>& arguments)
    {
        // The program's path comes from the build as a macro and takes the place of argv[0].
        std::vector<std::string> argv{ORV_GUI_PROBE};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return argv;
    }

    static ChildProcess::Options options(const std::vector<std::string>& environment)
    {
        ChildProcess::Options result;
        result.environment = environment;
        return result;
    }

    ChildProcess process_;
    std::vector<std::string> answerLines_;
};

// The X display, the home folder and the environment are shared by all tests of the suite, while
// each test gets its own folder and xdotool. Tests on the same display can see each other's
// windows and clipboard, so a probe must be gone before its title is used again.
class GuiDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Display and home come first because the environment is built from both. The C locale
        // keeps GTK's stock captions in English, as the tests expect them, and its UTF-8 form
        // still allows text outside ASCII.
        display_ = new XvfbDisplay();
        home_ = new TempFolder();
        // GTK keeps recent files and settings below these; never the real user's.
        environment_ = new std::vector<std::string>(display_->environment({
            {"HOME", home_->path().string()},
            {"XDG_CONFIG_HOME", (home_->path() / "config").string()},
            {"XDG_DATA_HOME", (home_->path() / "data").string()},
            {"XDG_CACHE_HOME", (home_->path() / "cache").string()},
            {"LANGUAGE", "C"},
            {"LC_ALL", "C.UTF-8"},
        }));
    }

    static void TearDownTestSuite()
    {
        // Released in reverse order, so the display outlives what was derived from it.
        delete environment_;
        delete home_;
        delete display_;
    }

    std::unique_ptr<Probe> start(const std::vector<std::string>& arguments) const
    {
        // The caller owns the probe. In a loop over cases it is destroyed at the end of each
        // round, before the next round opens a window with the same title.
        return std::make_unique<Probe>(*environment_, arguments);
    }

    // The probe's window with this title, once it is visible.
    Window shown(Probe& probe, const std::string& title) const
    {
        // The order matters: xdotool waits from outside until the window is visible, and only then
        // may the probe be signalled for its report.
        xdotool.waitForWindow(title, window_timeout);
        return probe.windowTitled(title);
    }

    // Waits for the window with this title and gives it the keyboard.
    unsigned long focusWindow(const std::string& title) const
    {
        // No window manager hands out the focus on this display, so keys reach the dialog only
        // after it is set explicitly. The returned id serves for closing or measuring the window.
        const unsigned long window = xdotool.waitForWindow(title, window_timeout);
        xdotool.focus(window);
        return window;
    }

    static const std::vector<std::string>& environment() { return *environment_; }

    // Built with each test object, which GoogleTest creates after SetUpTestSuite has filled the
    // environment.
    Xdotool xdotool{*environment_};
    TempFolder folder;

private:
    static XvfbDisplay* display_;
    static TempFolder* home_;
    static std::vector<std::string>* environment_;
};

XvfbDisplay* GuiDialogTest::display_ = nullptr;
TempFolder* GuiDialogTest::home_ = nullptr;
std::vector<std::string>* GuiDialogTest::environment_ = nullptr;

// --- message box ---------------------------------------------------------------------------------

std::vector<std::string> messageArguments(const std::string& title, const std::string& text, int buttons,
                                          int position = 0, int timeout = 0)
{
    // The numbers travel as command line text. The time-out counts seconds, and the tests that
    // leave it at 0 wait for user input instead.
    return {"message", title, text, std::to_string(buttons), "1", std::to_string(position), std::to_string(timeout)};
}

TEST_F(GuiDialogTest, MessageBoxAnswersTrueOnlyForOkOrYes)
{
    struct Case {
        int buttons;
        std::vector<std::string> shown;
        std::string clicked;
        bool expected;
    };
    // Each set of buttons is tried with each of its captions. "No" and "Cancel" both answer false,
    // so the result does not tell them apart, and the value 7 falls back to a lone OK button.
    const Case cases[] = {
        {0, {"_OK"}, "_OK", true},
        {1, {"_OK", "_Cancel"}, "_OK", true},
        {1, {"_OK", "_Cancel"}, "_Cancel", false},
        {2, {"_Yes", "_No"}, "_Yes", true},
        {2, {"_Yes", "_No"}, "_No", false},
        {3, {"_Yes", "_No", "_Cancel"}, "_No", false},
        {3, {"_Yes", "_No", "_Cancel"}, "_Cancel", false},
        {3, {"_Yes", "_No", "_Cancel"}, "_Yes", true},
        {7, {"_OK"}, "_OK", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("buttons " + std::to_string(c.buttons) + ", clicked " + c.clicked);
        auto probe = start(messageArguments("Question", "Go on?", c.buttons));
        const Window window = shown(*probe, "Question");
        EXPECT_EQ(window.buttons(), c.shown);
        const Widget* button = window.find("button", c.clicked);
        ASSERT_NE(button, nullptr);
        // The centre comes from the report taken when the window was shown, which holds because
        // nothing moves the box in between.
        xdotool.click(button->centreX(), button->centreY());
        // The flag is optional, so a reply without one fails even where false is expected.
        EXPECT_EQ(probe->answer().flag, c.expected);
    }
}

TEST_F(GuiDialogTest, MessageBoxKeysAndClosing)
{
    struct Case {
        const char* action;
        int buttons;
        bool expected;
    };
    // Return takes the affirmative button. Escape answers false even on a box that has just an OK
    // button, so dismissing a message never counts as confirming it.
    const Case cases[] = {{"Return", 2, true}, {"Escape", 2, false}, {"Escape", 0, false}, {"close", 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        auto probe = start(messageArguments("Keys", "Press a key", c.buttons));
        const unsigned long window = focusWindow("Keys");
        if (std::string(c.action) == "close") {
            xdotool.close(window);
        } else {
            xdotool.key(c.action);
        }
        EXPECT_EQ(probe->answer().flag, c.expected);
    }
}

TEST_F(GuiDialogTest, MessageBoxIsPlacedOnTheScreen)
{
    // No window manager and no panels: the work area is the whole 1280 by 1024 screen.
    const int W = XvfbDisplay::width;
    const int H = XvfbDisplay::height;
    struct Case {
        int position;
        // The box's size depends on its text and font, so the expected corner is worked out from
        // the size measured at run time.
        std::function<std::pair<int, int>(int, int)> expected;  // from the box's width and height
    };
    // Each half is rounded down on its own. On a width of 1280 a box 301 wide is expected at 640 -
    // 150 = 490, whereas halving the difference would give 489.
    const Case cases[] = {
        {6, [&](int w, int h) { return std::pair(W - w, H - h); }},          // bottom_right
        {1, [&](int w, int h) { return std::pair(W / 2 - w / 2, H / 2 - h / 2); }},  // center
        {3, [&](int w, int) { return std::pair(W / 2 - w / 2, 0); }},        // top
        {5, [&](int, int h) { return std::pair(0, H / 2 - h / 2); }},        // left
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("position " + std::to_string(c.position));
        auto probe = start(messageArguments("Placed", "Where am I?", 0, c.position));
        // Position and size are both measured from outside by xdotool, not taken from the probe's
        // own report.
        const auto geometry = xdotool.geometry(xdotool.waitForWindow("Placed", window_timeout));
        EXPECT_EQ(std::pair(geometry.x, geometry.y), c.expected(geometry.width, geometry.height));
        xdotool.focus(xdotool.waitForWindow("Placed", window_timeout));
        xdotool.key("Return");
        EXPECT_EQ(probe->answer().flag, true);
    }
}

TEST_F(GuiDialogTest, InvalidPositionIsRejectedBeforeAnythingIsShown)
{
    // Without a display a valid request answers false; the invalid position must fail first.
    std::vector<std::string> noDisplay;
    // The same environment without its DISPLAY entry, so the probe has no X server to connect to.
    for (const auto& entry : environment()) {
        if (entry.rfind("DISPLAY=", 0) != 0) {
            noDisplay.push_back(entry);
        }
    }
    // Positions 9 and 10 lie on either side of the upper limit: the first must get as far as the
    // missing display, the second must fail with the error text.
    Probe valid(noDisplay, messageArguments("Nowhere", "text", 0, 9));
    EXPECT_EQ(valid.answer().flag, false);

    Probe invalid(noDisplay, messageArguments("Nowhere", "text", 0, 10));
    EXPECT_EQ(invalid.answer().error, "Invalid alert position");
}

// --- plain text ----------------------------------------------------------------------------------

TEST_F(GuiDialogTest, RequestTextsAreShownAsPlainText)
{
    // The strings hold what GTK or a format function could interpret: tags, entities, percent
    // signs, an unclosed tag and an underscore. Each must arrive on the screen unchanged.
    const std::string title = "<b>Title</b> & co";
    const std::string text = "<b>bold</b> & <i>x</i> 100% %s %n <span";
    const std::string okText = "_Go <u>now</u>";
    const std::string cancelText = "&amp; back";
    const std::vector<std::string> requests[] = {
        messageArguments(title, text, 1),
        {"input", title, text, "0", okText, cancelText},
    };
    for (const auto& arguments : requests) {
        SCOPED_TRACE(arguments.front());
        auto probe = start(arguments);
        const Window window = shown(*probe, title);
        // The lookup needs the exact text, so any character that was interpreted or escaped on the
        // way makes it fail.
        const Widget* label = window.find("label", text);
        ASSERT_NE(label, nullptr) << "the text was changed on its way to the screen";
        EXPECT_FALSE(label->flag) << "markup is on";
        // Only the input dialog is given its own captions here; the message box shows stock ones.
        if (arguments.front() == "input") {
            EXPECT_EQ(window.buttons(), (std::vector<std::string>{okText, cancelText}));
            // The label inside the button shows its text after mnemonic handling, which would have
            // swallowed the underscore.
            EXPECT_NE(window.find("label", okText), nullptr) << "the OK text was read as a mnemonic";
        }
        xdotool.focus(window.id);
        xdotool.key("Escape");
        EXPECT_EQ(probe->answer().flag, false);
    }
}

// --- input and PIN dialogs -----------------------------------------------------------------------

std::vector<std::string> inputArguments(const std::string& kind, const std::string& title, int timeout = 0)
{
    // No captions are passed, so the dialog shows its default "Ok" and "Cancel", the names the
    // tests below look for.
    return {kind, title, "Your name:", std::to_string(timeout)};
}

bool okIsSensitive(const std::vector<Window>& windows, const std::string& title, bool sensitive)
{
    const Window* window = Probe::find(windows, title);
    const Widget* ok = window ? window->find("button", "Ok") : nullptr;
    // A missing window or button gives false for either wanted state, so waiting for a disabled OK
    // cannot succeed on a dialog that has vanished.
    return ok != nullptr && ok->flag == sensitive;
}

TEST_F(GuiDialogTest, InputDialogLayoutAndOkOnlyWithText)
{
    auto probe = start(inputArguments("input", "Name"));
    const Window window = shown(*probe, "Name");
    // 275 by 140, centred on the screen, the controls at their pixel positions inside it.
    EXPECT_EQ(std::vector<int>({window.x, window.y, window.width, window.height}),
              std::vector<int>({(XvfbDisplay::width - 275) / 2, (XvfbDisplay::height - 140) / 2, 275, 140}));
    // Turns screen coordinates into positions inside the window. A missing widget gives an empty
    // list, so the comparison fails without a null pointer being used.
    const auto at = [&](const Widget* widget) {
        return widget ? std::vector<int>{widget->x - window.x, widget->y - window.y, widget->width, widget->height}
                      : std::vector<int>{};
    };
    EXPECT_EQ(at(window.find("label", "Your name:")), std::vector<int>({5, 7, 240, 25}));
    ASSERT_FALSE(window.widgets.empty());
    const auto entry = std::find_if(window.widgets.begin(), window.widgets.end(),
                                    [](const Widget& w) { return w.kind == "entry"; });
    // The entry is dereferenced below, so the test has to stop here if there is none.
    ASSERT_NE(entry, window.widgets.end());
    EXPECT_EQ(at(&*entry), std::vector<int>({5, 37, 240, 25}));
    EXPECT_TRUE(entry->flag) << "the input dialog shows what is typed";
    EXPECT_EQ(at(window.find("button", "Ok")), std::vector<int>({80, 67, 80, 25}));
    EXPECT_EQ(at(window.find("button", "Cancel")), std::vector<int>({165, 67, 80, 25}));
    EXPECT_FALSE(window.find("button", "Ok")->flag) << "OK starts disabled";
    EXPECT_TRUE(window.find("button", "Cancel")->flag);

    // The middle of the OK button: 80 + 80 / 2 = 120 across and 67 + 25 / 2 = 79 down, counted
    // from the window's corner.
    const int okX = window.x + 120;
    const int okY = window.y + 79;
    xdotool.focus(window.id);
    xdotool.type("x");
    // Key presses reach the dialog with a delay. Waiting for the button to change makes sure the
    // "x" has arrived before it is deleted.
    probe->windowsWhen([](const auto& all) { return okIsSensitive(all, "Name", true); });
    xdotool.key("BackSpace");
    probe->windowsWhen([](const auto& all) { return okIsSensitive(all, "Name", false); });

    // A click on the disabled OK does nothing: the dialog is still there to take the next key.
    xdotool.click(okX, okY);
    xdotool.focus(window.id);
    xdotool.type("y");
    // The button can become enabled only if the dialog outlived the click and took the key, which
    // makes the check for an early answer below meaningful.
    probe->windowsWhen([](const auto& all) { return okIsSensitive(all, "Name", true); });
    EXPECT_FALSE(probe->hasAnswered());

    xdotool.click(okX, okY);
    const Answer answer = probe->answer();
    EXPECT_EQ(answer.flag, true);
    // Just "y": the deleted "x" must not come back in the answer.
    EXPECT_EQ(answer.text, "y");
}

TEST_F(GuiDialogTest, InputDialogEnterAcceptsEvenWhenEmpty)
{
    auto probe = start(inputArguments("input", "Empty"));
    focusWindow("Empty");
    // Enter in the entry bypasses the OK button, which is disabled while the entry is empty, so an
    // empty text can be accepted this way.
    xdotool.key("Return");
    const Answer answer = probe->answer();
    EXPECT_EQ(answer.flag, true);
    // The flag is what tells this apart from a cancelled dialog, whose text is empty as well.
    EXPECT_EQ(answer.text, "");
}

TEST_F(GuiDialogTest, InputDialogCancelEscapeAndClosingGiveNothing)
{
    for (const std::string action : {"cancel", "Escape", "close"}) {
        SCOPED_TRACE(action);
        auto probe = start(inputArguments("input", "Abandon"));
        const unsigned long window = focusWindow("Abandon");
        // Something is typed first, so that the empty text in the answer shows that the input was
        // dropped on cancelling.
        xdotool.type("typed");
        probe->windowsWhen([](const auto& all) { return okIsSensitive(all, "Abandon", true); });
        if (action == "cancel") {
            const auto geometry = xdotool.geometry(window);
            // The middle of the Cancel button, which the layout test finds at 165, 67 with a size
            // of 80 by 25.
            xdotool.click(geometry.x + 165 + 40, geometry.y + 67 + 12);
        } else if (action == "close") {
            xdotool.close(window);
        } else {
            xdotool.key(action);
        }
        const Answer answer = probe->answer();
        EXPECT_EQ(answer.flag, false);
        EXPECT_EQ(answer.text, "");
    }
}

TEST_F(GuiDialogTest, InputDialogReturnsTextOutsideAsciiAsUtf8)
{
    // Mixes characters that take one, two and three bytes in UTF-8. The comparison is by bytes, so
    // another encoding or a lost character fails.
    const std::string text = "Grüße, ñandú € 日本";
    auto probe = start(inputArguments("input", "Unicode"));
    focusWindow("Unicode");
    xdotool.type(text);
    xdotool.key("Return");
    const Answer answer = probe->answer();
    EXPECT_EQ(answer.flag, true);
    EXPECT_EQ(answer.text, text);
}

TEST_F(GuiDialogTest, PinDialogMasksThePinAndReturnsIt)
{
    auto probe = start({"pin", "PIN", "Enter the PIN of your card", "0", "Sign", "Cancel"});
    const Window window = shown(*probe, "PIN");
    const auto entry = std::find_if(window.widgets.begin(), window.widgets.end(),
                                    [](const Widget& w) { return w.kind == "entry"; });
    ASSERT_NE(entry, window.widgets.end());
    EXPECT_FALSE(entry->flag) << "the PIN is masked";
    // The captions given on the command line replace the defaults, in the same order.
    EXPECT_EQ(window.buttons(), (std::vector<std::string>{"Sign", "Cancel"}));

    xdotool.focus(window.id);
    xdotool.type("1234");
    // okIsSensitive looks for "Ok", but the button is called "Sign" here, so the condition is
    // spelled out. It also makes sure typing has taken effect before the picture is taken.
    probe->windowsWhen([](const auto& all) {
        const Window* pin = Probe::find(all, "PIN");
        const Widget* sign = pin ? pin->find("button", "Sign") : nullptr;
        return sign != nullptr && sign->flag;
    });

    // Kept with the build as a look at the dialog; not part of the sources.
    const fs::path artefacts = ORV_TEST_ARTEFACTS;
    fs::create_directories(artefacts);
    const fs::path screenshot = artefacts / "pin-dialog.png";
    // A second probe on the same display takes the picture while the first one keeps its dialog
    // open.
    Probe camera(environment(), {"screenshot", screenshot.string()});
    EXPECT_EQ(camera.answer().flag, true);
    // A PNG file starts with one non-text byte followed by the letters "PNG", hence the offset of
    // 1.
    EXPECT_EQ(orv::test::readFile(screenshot).substr(1, 3), "PNG");

    xdotool.focus(window.id);
    xdotool.key("Return");
    const Answer answer = probe->answer();
    EXPECT_EQ(answer.flag, true);
    EXPECT_EQ(answer.text, "1234");
}

// --- time-outs -----------------------------------------------------------------------------------

TEST_F(GuiDialogTest, EveryDialogTimesOutAsCancelled)
{
    // Gives the save picker a proposed name that already exists when its time runs out.
    writeFile(folder / "present.pdf", "x");
    struct Case {
        std::string title;
        std::vector<std::string> arguments;
        Answer expected;
    };
    const std::string start_ = folder.path().string();
    // An empty pair of braces means that the field must be absent. Message boxes answer with a
    // flag, input and PIN dialogs with a flag and an empty text, pickers with an empty text alone.
    const std::vector<Case> cases = {
        {"Late message", messageArguments("Late message", "text", 1, 0, 1), {false, {}, {}}},
        {"Late input", inputArguments("input", "Late input", 1), {false, "", {}}},
        {"Late PIN", inputArguments("pin", "Late PIN", 1), {false, "", {}}},
        {"Late folder", {"folder", "Late folder", start_, "1"}, {{}, "", {}}},
        {"Late open", {"open", "Late open", start_, "1", "pdf"}, {{}, "", {}}},
        {"Late save", {"save", "Late save", "present.pdf", start_, "1"}, {{}, "", {}}},
    };
    // All at once on the one display: each runs into its own time-out.
    std::vector<std::unique_ptr<Probe>> probes;
    for (const auto& c : cases) {
        probes.push_back(start(c.arguments));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].title);
        const Answer answer = probes[i]->answer();
        EXPECT_EQ(answer.flag, cases[i].expected.flag);
        EXPECT_EQ(answer.text, cases[i].expected.text);
        // The probe measures its own runtime, so the time spent here waiting for the others does
        // not distort it.
        EXPECT_GE(answer.runtime, 1s) << "answered before its time-out";
    }
    EXPECT_TRUE(xdotool.waitUntilGone("Late save", 5s));
}

TEST_F(GuiDialogTest, AnAnsweredDialogDoesNotTimeOutLater)
{
    // Were the answer not to end the dialog, the time-out would turn it into a cancel.
    auto probe = start(inputArguments("input", "Quick", 5));
    // Focusing, typing and Return must all be done within the 5 seconds given to the dialog.
    focusWindow("Quick");
    xdotool.type("fast");
    xdotool.key("Return");
    const Answer answer = probe->answer();
    EXPECT_EQ(answer.flag, true);
    EXPECT_EQ(answer.text, "fast");
}

// --- file pickers --------------------------------------------------------------------------------

// Types the path into the picker's location field (Ctrl+L) and takes it with Enter.
void chooseIn(const Xdotool& xdotool, const Window& picker, const fs::path& path)
{
    xdotool.focus(picker.id);
    xdotool.key("ctrl+l");
    // The path is absolute, so the choice does not depend on the folder the picker is showing.
    xdotool.type(path.string());
    xdotool.key("Return");
}

TEST_F(GuiDialogTest, OpenFilePickerOffersTheFiltersAndStartsInTheFolder)
{
    writeFile(folder / "a.pdf", "pdf");
    writeFile(folder / "notes.txt", "text");
    auto probe = start({"open", "Open a file", folder.path().string(), "0", "pdf", "*"});
    const Window window = shown(*probe, "Open a file");
    // The labels follow the order of the extensions on the command line, here "pdf" and then "*".
    EXPECT_EQ(window.filters, (std::vector<std::string>{"pdf files (*.pdf)", "All Files(*.*)"}));
    EXPECT_EQ(window.folder, folder.path().string());

    chooseIn(xdotool, window, folder / "a.pdf");
    EXPECT_EQ(probe->answer().text, (folder / "a.pdf").string());
}

TEST_F(GuiDialogTest, FolderPickerReturnsTheChosenFolder)
{
    fs::create_directory(folder / "chosen");
    auto probe = start({"folder", "Pick a folder", folder.path().string(), "0"});
    const Window window = shown(*probe, "Pick a folder");
    EXPECT_EQ(window.folder, folder.path().string());
    chooseIn(xdotool, window, folder / "chosen");
    EXPECT_EQ(probe->answer().text, (folder / "chosen").string());
}

TEST_F(GuiDialogTest, PickersIgnoreAMissingStartFolderAndCancelEmpty)
{
    const std::string missing = (folder / "missing").string();
    const std::vector<std::string> requests[] = {
        {"folder", "Nowhere", missing, "0"},
        {"open", "Nowhere", missing, "0", "*"},
        {"save", "Nowhere", "a.txt", missing, "0"},
    };
    for (const auto& arguments : requests) {
        SCOPED_TRACE(arguments.front());
        auto probe = start(arguments);
        const Window window = shown(*probe, "Nowhere");
        // Which folder the picker falls back to is left open; it just must not claim to be in the
        // missing one.
        EXPECT_NE(window.folder, missing);
        xdotool.focus(window.id);
        xdotool.key("Escape");
        // A cancelled picker reports an empty text, not a missing one.
        EXPECT_EQ(probe->answer().text, "");
    }
}

TEST_F(GuiDialogTest, SaveFilePickerProposesTheNameAndAppendsItsExtension)
{
    struct Case {
        std::string proposed;
        std::optional<std::string> typed;
        std::vector<std::string> filters;
        std::string expected;
    };
    // Without a typed name the proposal is accepted as it stands. "notes" takes ".pdf" from the
    // proposed "report.pdf", "notes.txt" keeps its own extension, and "README" has none to pass
    // on. None of these files exists, so no question about replacing interrupts the save.
    const Case cases[] = {
        {"report.pdf", std::nullopt, {"pdf files (*.pdf)", "All Files(*.*)"}, "report.pdf"},
        {"report.pdf", "notes", {"pdf files (*.pdf)", "All Files(*.*)"}, "notes.pdf"},
        {"report.pdf", "notes.txt", {"pdf files (*.pdf)", "All Files(*.*)"}, "notes.txt"},
        {"README", std::nullopt, {"All Files (*.*)"}, "README"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proposed + " / " + c.typed.value_or("-"));
        auto probe = start({"save", "Save as", c.proposed, folder.path().string(), "0"});
        const Window window = shown(*probe, "Save as");
        EXPECT_EQ(window.filters, c.filters);
        EXPECT_EQ(window.name, c.proposed);
        EXPECT_EQ(window.folder, folder.path().string());
        xdotool.focus(window.id);
        if (c.typed) {
            // Selects the whole proposal, extension included, so that the typed name replaces all
            // of it.
            xdotool.key("ctrl+a");
            xdotool.type(*c.typed);
        }
        xdotool.key("Return");
        EXPECT_EQ(probe->answer().text, (folder / c.expected).string());
    }
}

TEST_F(GuiDialogTest, SaveFilePickerAsksBeforeReplacingAnExistingFile)
{
    writeFile(folder / "report.pdf", "keep me");
    auto probe = start({"save", "Save report", "report.pdf", folder.path().string(), "0"});
    const Window chooser = shown(*probe, "Save report");
    // Waits for the question about replacing and returns a copy of it. The question has the same
    // title as the picker, so it is recognised by its "_Replace" button, not by title.
    const auto question = [&]() {
        const auto all = probe->windowsWhen([](const auto& windows) {
            for (const auto& window : windows) {
                if (window.find("button", "_Replace") != nullptr) {
                    return true;
                }
            }
            return false;
        });
        for (const auto& window : all) {
            if (window.find("button", "_Replace") != nullptr) {
                return window;
            }
        }
        return Window{};
    };

    // The proposed name exists: asked, and declining goes back to the picker.
    xdotool.focus(chooser.id);
    xdotool.key("Return");
    Window asked = question();
    EXPECT_EQ(asked.title, "Save report");
    // The wording has to match exactly, including the curly quotes and the two spaces between the
    // sentences.
    EXPECT_NE(asked.find("label", "A file named “report.pdf” already exists.  Do you want to replace it?"), nullptr);
    xdotool.focus(asked.id);
    xdotool.key("Escape");
    // One window left means the question has closed. Keys sent earlier could still go to it
    // instead of the picker.
    probe->windowsWhen([](const auto& windows) { return windows.size() == 1; });
    EXPECT_FALSE(probe->hasAnswered());

    // A typed name without extension names the same file once ".pdf" is appended: asked again.
    xdotool.focus(chooser.id);
    xdotool.key("ctrl+a");
    xdotool.type("report");
    xdotool.key("Return");
    asked = question();
    EXPECT_NE(asked.find("label", "A file named “report.pdf” already exists.  Do you want to replace it?"), nullptr);
    // The button is there, since question() picked the window by it. The pointer leads into
    // "asked", which must not be reassigned before the click.
    const Widget* replace = asked.find("button", "_Replace");
    xdotool.click(replace->centreX(), replace->centreY());
    EXPECT_EQ(probe->answer().text, (folder / "report.pdf").string());
    EXPECT_EQ(orv::test::readFile(folder / "report.pdf"), "keep me") << "the picker only chooses";
}

// --- clipboard -----------------------------------------------------------------------------------

TEST_F(GuiDialogTest, ClipboardTextOfAnotherOwnerIsReadAndCleared)
{
    // Covers several bytes per character, markup that must stay text, and a line break, which
    // passes through the one-line reply because texts are sent as hex.
    const std::string text = "Grüße <b>€</b>\nsecond line";
    Probe owner(environment(), {"clipboard-own-text", text});
    // The owner has to hold the clipboard before anyone reads it, and it says "ready" when it
    // does.
    ASSERT_EQ(owner.process().readLine(10s), "ready");

    // Each request is a process of its own that ends within its statement, so the text must come
    // from the owner through the X server.
    EXPECT_EQ(Probe(environment(), {"clipboard-read"}).answer().text, text);
    EXPECT_EQ(Probe(environment(), {"clipboard-clear"}).answer().flag, true);
    EXPECT_EQ(Probe(environment(), {"clipboard-read"}).answer().text, "");
    // An X selection disappears with the process that owns it. That the owner is still running
    // shows the clearing emptied the clipboard, not the owner's exit.
    EXPECT_FALSE(owner.process().wait(0ms).has_value()) << "the former owner still runs; its text is gone";
}

TEST_F(GuiDialogTest, ClipboardWithoutTextReadsEmpty)
{
    // No process in this test has taken the clipboard yet, so this is the case without any owner.
    EXPECT_EQ(Probe(environment(), {"clipboard-read"}).answer().text, "") << "no owner";

    Probe owner(environment(), {"clipboard-own-image"});
    ASSERT_EQ(owner.process().readLine(10s), "ready");
    // Here the clipboard does have an owner, but it offers no text, and the read must come back
    // empty instead of failing or waiting.
    EXPECT_EQ(Probe(environment(), {"clipboard-read"}).answer().text, "") << "an image only";
}

}  // namespace
