#pragma once

#include "support/ChildProcess.hpp"
#include "support/DialogSession.hpp"

#include <memory>
#include <string>

namespace orv::test {

// The CLIPBOARD of a desktop session, read and owned through the GTK probe program
// (orv-gui-probe) as other programs of that session would.
class SessionClipboard {
public:
    SessionClipboard(const DialogSession& session, std::string probe);

    // The clipboard's text as another program of the session reads it; "" when empty.
    std::string text() const;
    // A program of the session that owns the clipboard with this text while it lives.
    std::unique_ptr<ChildProcess> own(const std::string& text) const;

private:
    ChildProcess::Options probeOptions() const;

    const DialogSession& session_;
    std::string probe_;
};

}  // namespace orv::test
