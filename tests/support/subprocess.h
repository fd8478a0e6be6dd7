// Runs a program to completion for a test, with its output captured.
#pragma once

#include <string>
#include <vector>

struct ProgramRun {
    int exitStatus = -1;  // exit status, or 128 + signal number
    std::string out;      // standard output
    std::string err;      // standard error
};

// Runs argv[0] (searched in PATH) with the test's environment plus `setEnv`
// ("NAME=value" entries override) and without the names in `unsetEnv`;
// standard input is `input`.
ProgramRun RunProgram(const std::vector<std::string>& argv,
                      const std::vector<std::string>& setEnv = {},
                      const std::vector<std::string>& unsetEnv = {},
                      const std::string& input = "");
