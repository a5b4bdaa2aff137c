/*
 * Turns a virtual display and a temporary home into environment variables for programs that show
 * dialogs. variables() builds the one map that both ways in share: environment() makes a child's
 * environment of it, and InDialogSession holds it as ScopedEnvironment entries in this process.
 * focusWindow() then reaches a program's window through xdotool.
 */
#include "support/DialogSession.hpp"

namespace orv::test {

DialogSession::DialogSession() : xdotool_(display_.environment()) {}

std::map<std::string, std::optional<std::string>> DialogSession::variables(
    std::map<std::string, std::optional<std::string>> changes) const
{
    // insert() leaves keys that are already present alone, so the caller's changes win over these
    // defaults: a LANGUAGE passed in stays as it is.
    changes.insert({{"DISPLAY", display_.name()},
                    {"GDK_BACKEND", "x11"},
                    {"NO_AT_BRIDGE", "1"},
                    {"WAYLAND_DISPLAY", std::nullopt},
                    {"GSETTINGS_BACKEND", "memory"},
                    {"HOME", home_.path().string()},
                    {"XDG_CONFIG_HOME", (home_ / "config").string()},
                    {"XDG_DATA_HOME", (home_ / "data").string()},
                    {"XDG_CACHE_HOME", (home_ / "cache").string()},
                    {"LANGUAGE", "C"},
                    {"LC_ALL", "C.UTF-8"},
                    {"ASAN_OPTIONS", "detect_leaks=0"}});
    return changes;
}

std::vector<std::string> DialogSession::environment(std::map<std::string, std::optional<std::string>> changes) const
{
    return environment_with(variables(std::move(changes)));
}

unsigned long DialogSession::focusWindow(const std::string& title) const
{
    const unsigned long window = xdotool_.waitForWindow(title, window_timeout);
    xdotool_.focus(window);
    return window;
}

InDialogSession::InDialogSession(const DialogSession& session, std::map<std::string, std::optional<std::string>> changes)
{
    for (const auto& [name, value] : session.variables(std::move(changes))) {
        variables_.emplace_back(name, value);
    }
}

}  // namespace orv::test
