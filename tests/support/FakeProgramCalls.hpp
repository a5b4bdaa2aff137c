#pragma once

#include "support/ScopedEnvironment.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace orv::test {

// The runs of orv-fake-vek-service started while this lives: each run appends its arguments as
// one line to the file named by ORV_FAKE_CALLS, which this sets for the programs it starts.
class FakeProgramCalls {
public:
    explicit FakeProgramCalls(std::filesystem::path file) : file_(std::move(file)), variable_("ORV_FAKE_CALLS", file_.string())
    {
    }

    // The argument lines of the runs so far, in order.
    std::vector<std::string> lines() const
    {
        std::ifstream in(file_);
        std::vector<std::string> result;
        for (std::string line; std::getline(in, line);) {
            result.push_back(line);
        }
        return result;
    }

    void clear() const { std::filesystem::remove(file_); }

private:
    std::filesystem::path file_;
    ScopedEnvironment variable_;
};

}  // namespace orv::test
