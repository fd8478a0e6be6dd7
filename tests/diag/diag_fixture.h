// Fixture of the tidediag unit tests: program state cleared before and after
// each test, debug mode off, the exit guard armed (a prompt meeting end of
// input would end the test binary with status 0), and helpers to run a piece
// of the program on scripted input with its output captured.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "diag_state.h"
#include "stdio_script.h"

class DiagTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs `body` with `input` as standard input and returns what it printed.
    template <typename Body>
    std::string Run(const std::string& input, Body body) {
        ScriptStdin(input);
        StdoutCapture capture;
        capture.Start();
        body();
        return capture.Stop();
    }

    // Installs a card at `position` as start-up does: a controller with this
    // device id (index = position unless given) and the copy of its table row.
    // CardCount grows to cover the position.
    void InstallCard(int position, int deviceId, int index = -1);
};

// The five lines of the title box of `title`, as the screens print it.
std::string TitleBox(const std::string& title);
