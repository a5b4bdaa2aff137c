/*
 * Reads and sets a desktop session's clipboard by running a separate probe program in that
 * session's environment. Both operations start a new process and wait for one line from it. The
 * session is kept by reference and must outlive this object.
 */
#include "support/SessionClipboard.hpp"

#include "framework/memory/ByteBuffer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace orv::test {
namespace {

constexpr std::chrono::seconds probe_timeout{30};

}  // namespace

SessionClipboard::SessionClipboard(const DialogSession& session, std::string probe)
    : session_(session), probe_(std::move(probe))
{
}

std::string SessionClipboard::text() const
{
    ChildProcess reader({probe_, "clipboard-read"}, probeOptions());
    const auto line = reader.readLine(probe_timeout).value_or("");
    const auto at = line.find("text=");
    EXPECT_NE(at, std::string::npos) << line;
    // The failed expectation does not end the test, so a marker is returned that differs from the
    // "" of an empty clipboard.
    if (at == std::string::npos) {
        return "<unread>";
    }
    // In "text=6869 x" the field starts at 0 and the space is at 9, so 4 digits remain, which
    // decode to "hi". Without a space the count is huge and substr() stops at the end of the line.
    const auto hex = line.substr(at + 5, line.find(' ', at) - at - 5);
    const auto bytes = framework::memory::ByteBuffer::fromHexString(hex);
    return std::string(bytes.begin(), bytes.end());
}

std::unique_ptr<ChildProcess> SessionClipboard::own(const std::string& text) const
{
    auto owner = std::make_unique<ChildProcess>(std::vector<std::string>{probe_, "clipboard-own-text", text},
                                                probeOptions());
    // Waiting for "ready" keeps a test from reading the clipboard before the probe has reported
    // that it is set up.
    EXPECT_EQ(owner->readLine(probe_timeout), "ready");
    return owner;
}

ChildProcess::Options SessionClipboard::probeOptions() const
{
    ChildProcess::Options options;
    options.environment = session_.environment();
    return options;
}

}  // namespace orv::test
