#pragma once

#include "support/ScopedEnvironment.hpp"
#include "support/TempFolder.hpp"
#include "support/Xdotool.hpp"
#include "support/XvfbDisplay.hpp"

#include <chrono>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orv::test {

// A desktop session for programs that show dialogs: a virtual display of its own, a home whose
// GTK settings, recent files and caches are temporary, plain C texts, and xdotool to answer the
// dialogs with. The sanitized programs started in it check no leaks: GTK keeps its caches for the
// life of a process.
class DialogSession {
public:
    static constexpr std::chrono::seconds window_timeout{15};

    DialogSession();

    // The variables of the session, with further changes on top.
    std::map<std::string, std::optional<std::string>> variables(
        std::map<std::string, std::optional<std::string>> changes = {}) const;
    // This process's environment in the session, with further changes on top.
    std::vector<std::string> environment(std::map<std::string, std::optional<std::string>> changes = {}) const;

    const TempFolder& home() const { return home_; }
    const Xdotool& xdotool() const { return xdotool_; }

    // The window with this title once it is visible, with the keyboard given to it.
    unsigned long focusWindow(const std::string& title) const;

private:
    XvfbDisplay display_;
    TempFolder home_;
    Xdotool xdotool_;
};

// Puts this process into the session while it lives, so that the programs it starts inherit it.
class InDialogSession {
public:
    explicit InDialogSession(const DialogSession& session,
                             std::map<std::string, std::optional<std::string>> changes = {});

private:
    std::list<ScopedEnvironment> variables_;
};

}  // namespace orv::test
