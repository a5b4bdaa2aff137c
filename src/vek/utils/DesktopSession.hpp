#pragma once

namespace orv::vek::utils {

// Whether this process runs in a desktop session (DISPLAY or WAYLAND_DISPLAY set and not
// empty), so that a dialog process it starts can show a window and read the clipboard. A
// process of a system unit has neither: it logs a warning naming `what` and answers false, so
// that its caller starts nothing and counts the question as refused.
bool in_desktop_session(const char* what);

}  // namespace orv::vek::utils
