#pragma once

#include "support/ChildProcess.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orv::test {

// A virtual X server of its own for the tests that show windows: 1280 by 1024 pixels, no
// window manager. Xvfb picks a free display and reports it (-displayfd); -noreset keeps it from
// resetting, and dropping new connections, whenever its last client leaves. Stopped by its pid.
class XvfbDisplay {
public:
    static constexpr int width = 1280;
    static constexpr int height = 1024;

    XvfbDisplay();
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // ":N"
    const std::string& name() const { return name_; }

    // This process's environment pointed at the display for GTK programs: DISPLAY set, the X11
    // back end forced, no accessibility bus, no Wayland, settings kept in memory instead of the
    // user's dconf; with further changes on top.
    std::vector<std::string> environment(std::map<std::string, std::optional<std::string>> changes = {}) const;

private:
    std::unique_ptr<ChildProcess> server_;
    std::string name_;
};

}  // namespace orv::test
