/*
 * Starts Xvfb as a child process, reads the display number it reports and builds environments that
 * point programs at it. The destructor asks the server to stop and waits for it.
 */
#include "support/XvfbDisplay.hpp"

#include <signal.h>

#include <stdexcept>

namespace orv::test {

XvfbDisplay::XvfbDisplay()
{
    using namespace std::chrono_literals;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    ChildProcess::Options options;
    options.discardStderr = true;  // keymap warnings on every start
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
        options);
    // Descriptor 1 is standard output, so the number arrives as a line: "3" becomes ":3".
    const auto number = server_->readLine(10s);
    if (!number || number->empty()) {
        throw std::runtime_error("Xvfb reported no display within 10 s");
    }
    name_ = ":" + *number;
}

std::vector<std::string> XvfbDisplay::environment(std::map<std::string, std::optional<std::string>> changes) const
{
    // insert() leaves existing keys alone, so a caller's change wins over these defaults, even for
    // DISPLAY.
    changes.insert({{"DISPLAY", name_},
                    {"GDK_BACKEND", "x11"},
                    {"NO_AT_BRIDGE", "1"},
                    {"WAYLAND_DISPLAY", std::nullopt},
                    {"GSETTINGS_BACKEND", "memory"}});
    return environment_with(changes);
}

XvfbDisplay::~XvfbDisplay()
{
    using namespace std::chrono_literals;
    server_->signal(SIGTERM);
    server_->wait(5s);  // the destructor of the child kills it if it is still there
}

}  // namespace orv::test
