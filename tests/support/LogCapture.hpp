#pragma once

#include <string>
#include <vector>

namespace orv::test {

// Collects the text of every log line of the process (all channels and levels) from its
// construction on. One logger is registered once per process; each capture clears it.
class LogCapture {
public:
    LogCapture();
    std::vector<std::string> lines() const;
    bool contains(const std::string& text) const;
};

}  // namespace orv::test
