#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace orv::test {

struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Drives windows on an X display the way a user would, through xdotool. There is no window
// manager on the test display, so a window is found by its title and focused directly
// (windowfocus), and keys go to the focused window as real key events.
class Xdotool {
public:
    explicit Xdotool(std::vector<std::string> environment) : environment_(std::move(environment)) {}

    // The visible windows whose title is exactly this (the title is matched literally), newest
    // last; waits until there is at least one, and fails after the time-out.
    std::vector<unsigned long> waitForWindows(const std::string& title, std::chrono::milliseconds timeout) const;
    unsigned long waitForWindow(const std::string& title, std::chrono::milliseconds timeout) const;
    // The newest visible window of this WM_CLASS class (matched literally, letter case ignored),
    // for windows without a title of their own, such as a file picker.
    unsigned long waitForWindowOfClass(const std::string& windowClass, std::chrono::milliseconds timeout) const;

    // Whether no visible window has this title any more within the time-out.
    bool waitUntilGone(const std::string& title, std::chrono::milliseconds timeout) const;

    void focus(unsigned long window) const;
    void type(const std::string& text) const;
    void key(const std::string& keys) const;  // e.g. "Return", "ctrl+a"
    void click(int x, int y) const;
    WindowGeometry geometry(unsigned long window) const;

    // Asks the window to close (WM_DELETE_WINDOW), as a window manager's close button does.
    void close(unsigned long window) const;

private:
    std::string run(const std::vector<std::string>& arguments, bool mustSucceed = true) const;
    std::vector<unsigned long> search(const std::string& title) const { return searchBy("--name", title); }
    std::vector<unsigned long> searchBy(const char* option, const std::string& text) const;
    std::vector<unsigned long> waitForWindowsBy(const char* option, const std::string& text,
                                                std::chrono::milliseconds timeout) const;

    std::vector<std::string> environment_;
};

}  // namespace orv::test
