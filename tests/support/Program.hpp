#pragma once

#include <string>
#include <vector>

namespace orv::test {

struct ProgramResult {
    int exitCode;        // -1 when the program did not end normally
    std::string output;  // standard output and standard error, in the order written
};

// Runs a program (found on PATH) with the arguments, without a shell, with no standard input.
ProgramResult runProgram(const std::vector<std::string>& arguments);

}  // namespace orv::test
