/*
 * Drives windows by starting one xdotool process per request and reading what it prints. Two
 * things go to the X server directly instead: giving keys to characters outside ASCII before text
 * is typed, and asking a window to close. Both ways take the display from the same stored
 * environment. Waiting for windows to appear or vanish is done by repeating the search until a
 * deadline. A failed xdotool run throws, except in a search, where it means that nothing matched.
 */
#include "support/Xdotool.hpp"

#include "support/ChildProcess.hpp"

#include <X11/Xlib.h>

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace orv::test {

namespace {

using namespace std::chrono_literals;
using clock = std::chrono::steady_clock;

// The pause between two searches; the time xdotool itself takes comes on top.
constexpr auto poll_interval = 20ms;

// The code points of UTF-8 text.
std::vector<std::uint32_t> code_points(const std::string& text)
{
    std::vector<std::uint32_t> result;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The mask keeps the payload bits of the lead byte: 5, 4 or 3 of them for 2, 3 or 4 bytes.
        // For C3 A9, C3 gives 3, and 3 shifted by 6 with the 29 from A9 makes E9.
        std::uint32_t point = length == 1 ? lead : lead & (0x3F >> (length - 1));
        // The second condition stops at the end of a text that breaks off inside a character.
        for (int k = 1; k < length && i + k < text.size(); ++k) {
            point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        result.push_back(point);
        i += length;
    }
    return result;
}

// The keysym of a character: Latin-1 keysyms are the code point, others the Unicode form.
KeySym keysym_of(std::uint32_t point)
{
    // E9 stays E9, while the euro sign 20AC becomes 010020AC.
    return (point >= 0x20 && point < 0x7F) || (point >= 0xA0 && point <= 0xFF) ? point : 0x01000000 | point;
}

// Opens the display named in the environment for a few direct requests.
class DirectDisplay {
public:
    explicit DirectDisplay(const std::vector<std::string>& environment)
    {
        std::string name;
        for (const auto& entry : environment) {
            // Matches at the start of the entry only, so WAYLAND_DISPLAY is not taken for it. With
            // several entries the last one wins.
            if (entry.rfind("DISPLAY=", 0) == 0) {
                name = entry.substr(8);
            }
        }
        display_ = XOpenDisplay(name.c_str());
        if (display_ == nullptr) {
            throw std::runtime_error("cannot open display " + name);
        }
    }
    ~DirectDisplay() { XCloseDisplay(display_); }  // flushes what was sent
    DirectDisplay(const DirectDisplay&) = delete;
    DirectDisplay& operator=(const DirectDisplay&) = delete;
    operator Display*() const { return display_; }

private:
    Display* display_;
};

// Gives every character of the text outside ASCII a key of its own that stays mapped. Left to
// itself, xdotool maps such characters to a scratch key just for the keystroke and maps it back
// at once; a client that reads the keyboard map a little late then sees another character or
// none at all.
void bind_keys_for(const std::vector<std::string>& environment, const std::string& text)
{
    DirectDisplay display(environment);
    int first = 0;
    int last = 0;
    XDisplayKeycodes(display, &first, &last);
    int perCode = 0;
    // One flat array with perCode keysyms for each keycode. If first is 8 and perCode 7, level 1
    // of keycode 10 is at (10 - 8) * 7 + 1 = 15. Xlib allocates it, so each way out has to release
    // it with XFree.
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(first), last - first + 1, &perCode);
    const auto mapped = [&](KeySym keysym) {
        for (int i = 0; i < (last - first + 1) * perCode; ++i) {
            if (map[i] == keysym) {
                return true;
            }
        }
        return false;
    };
    const auto is_free = [&](int code) {
        for (int level = 0; level < perCode; ++level) {
            if (map[(code - first) * perCode + level] != NoSymbol) {
                return false;
            }
        }
        return true;
    };
    // The search for free keys runs down from the highest keycode and is not restarted for each
    // character, as the codes already passed are in use.
    int code = last;
    for (const std::uint32_t point : code_points(text)) {
        const KeySym keysym = keysym_of(point);
        // A character that has a key from the keyboard, an earlier call or earlier in this text
        // keeps it, so repeated characters use up one key only.
        if (point < 0x80 || mapped(keysym)) {
            continue;
        }
        while (code >= first && !is_free(code)) {
            --code;
        }
        // Keys given to earlier characters of the text stay mapped.
        if (code < first) {
            XFree(map);
            throw std::runtime_error("no free key left for a character of the text");
        }
        // The same keysym without and with Shift, so the character comes out either way.
        KeySym levels[2] = {keysym, keysym};
        XChangeKeyboardMapping(display, code, 2, levels, 1);
        // Repeats the change in the local copy; otherwise the next character would find this key
        // still free and take it over.
        for (int level = 0; level < perCode; ++level) {
            map[(code - first) * perCode + level] = level < 2 ? keysym : NoSymbol;
        }
    }
    XFree(map);
    // Waits until the server has handled the changes. xdotool uses another connection, and
    // requests of two connections have no fixed order.
    XSync(display, False);
}

// xdotool matches titles as extended regular expressions.
std::string literal_pattern(const std::string& text)
{
    // The anchors make the whole title match, not a part of it: "Save (1)" becomes "^Save \(1\)$".
    std::string pattern = "^";
    for (const char c : text) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) {
            pattern += '\\';
        }
        pattern += c;
    }
    return pattern + "$";
}

}  // namespace

std::string Xdotool::run(const std::vector<std::string>& arguments, bool mustSucceed) const
{
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildProcess::Options options;
    options.environment = environment_;
    ChildProcess process(argv, options);
    std::string output;
    // The 10 s apply to each line, and waiting for the exit has 10 s more, so a call may take
    // longer in all.
    while (const auto line = process.readLine(10s)) {
        output += *line + "\n";
    }
    const auto code = process.wait(10s);
    // A missing exit code also compares unequal to 0, so an xdotool that is still running counts
    // as failed.
    if (mustSucceed && code != 0) {
        std::ostringstream message;
        message << "xdotool";
        for (const auto& argument : arguments) {
            message << " " << argument;
        }
        message << " failed (" << (code ? std::to_string(*code) : "still running") << ")";
        throw std::runtime_error(message.str());
    }
    return output;
}

std::vector<unsigned long> Xdotool::searchBy(const char* option, const std::string& text) const
{
    // xdotool exits with an error when no window matches, so failure is allowed here and simply
    // gives an empty list.
    std::istringstream lines(run({"search", "--onlyvisible", option, literal_pattern(text)}, false));
    std::vector<unsigned long> windows;
    for (unsigned long window = 0; lines >> window;) {
        windows.push_back(window);
    }
    return windows;
}

std::vector<unsigned long> Xdotool::waitForWindows(const std::string& title, std::chrono::milliseconds timeout) const
{
    return waitForWindowsBy("--name", title, timeout);
}

unsigned long Xdotool::waitForWindowOfClass(const std::string& windowClass, std::chrono::milliseconds timeout) const
{
    // back() needs at least one element, which holds because waitForWindowsBy() returns no empty
    // list: it throws instead.
    return waitForWindowsBy("--class", windowClass, timeout).back();
}

std::vector<unsigned long> Xdotool::waitForWindowsBy(const char* option, const std::string& text,
                                                     std::chrono::milliseconds timeout) const
{
    const auto deadline = clock::now() + timeout;
    for (;;) {
        // The search comes before the check of the deadline, so even a time-out of 0 looks once.
        if (auto windows = searchBy(option, text); !windows.empty()) {
            return windows;
        }
        if (clock::now() >= deadline) {
            throw std::runtime_error(std::string("no visible window ") + option + " \"" + text + "\" appeared in time");
        }
        std::this_thread::sleep_for(poll_interval);
    }
}

unsigned long Xdotool::waitForWindow(const std::string& title, std::chrono::milliseconds timeout) const
{
    return waitForWindows(title, timeout).back();
}

bool Xdotool::waitUntilGone(const std::string& title, std::chrono::milliseconds timeout) const
{
    const auto deadline = clock::now() + timeout;
    while (!search(title).empty()) {
        if (clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(poll_interval);
    }
    return true;
}

void Xdotool::focus(unsigned long window) const
{
    // --sync waits until the window has the focus; keys sent right after could otherwise go to
    // another one.
    run({"windowfocus", "--sync", std::to_string(window)});
}

void Xdotool::type(const std::string& text) const
{
    // Has to come first, so that xdotool finds the new keys when it starts. The "--" below lets a
    // text that begins with a dash be typed and not read as an option.
    bind_keys_for(environment_, text);
    run({"type", "--", text});
}

void Xdotool::key(const std::string& keys) const
{
    run({"key", "--", keys});
}

void Xdotool::click(int x, int y) const
{
    // No --sync: it waits for the pointer to move, forever when it is already there. The X
    // server keeps the move and the click of one connection in order anyway.
    run({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
}

WindowGeometry Xdotool::geometry(unsigned long window) const
{
    // --shell prints lines such as "WIDTH=640". The value is converted before the name is looked
    // at, so it must be a number on every line with an equals sign; names not listed below are
    // ignored, and a field without a line stays 0.
    std::istringstream lines(run({"getwindowgeometry", "--shell", std::to_string(window)}));
    WindowGeometry geometry;
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string name = line.substr(0, equals);
        const int value = std::stoi(line.substr(equals + 1));
        if (name == "X") {
            geometry.x = value;
        } else if (name == "Y") {
            geometry.y = value;
        } else if (name == "WIDTH") {
            geometry.width = value;
        } else if (name == "HEIGHT") {
            geometry.height = value;
        }
    }
    return geometry;
}

// Only sends the request and does not wait for the window to go; waitUntilGone() can follow for
// that. The program decides what it does with the request.
void Xdotool::close(unsigned long window) const
{
    DirectDisplay display(environment_);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    // The data is passed as 32-bit items, which Xlib takes from an array of long.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window. It leaves at the latest when the display is closed at the end of this method.
    XSendEvent(display, window, False, NoEventMask, &event);
}

}  // namespace orv::test
