// Console fixtures of the tideprod set-up tests: scripted standard input, a
// capture of standard output, a fresh working directory, and a guard that turns
// an unexpected end of the program (ReadLine ends it at end of input) into a
// failure instead of a silent exit with status 0.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "prod_state.h"
#include "stdio_script.h"

// Every set-up test: program state cleared, debug mode off, exit guard armed,
// working directory a fresh temporary directory.
class ProdSetupTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs `body` with `input` as standard input and returns what it printed.
    template <typename Body>
    std::string Run(const std::string& input, Body body) {
        return RunScripted(input, body);
    }

    // Writes the answers file in the working directory.
    void WriteAnswers(const std::string& text);

    std::string dir_;
    std::string oldDir_;
};
