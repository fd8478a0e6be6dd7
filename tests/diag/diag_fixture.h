// Fixture of the tidediag unit tests: program state cleared before and after
// each test, debug mode off, the exit guard armed (a prompt meeting end of
// input would end the test binary with status 0), and helpers to run a piece
// of the program on scripted input with its output captured.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "diag_state.h"
#include "logged_failure.h"
#include "sim_control.h"
#include "stdio_script.h"

// The records of the failure log in slot order (each must have code -1).
inline std::vector<LoggedFailure> LoggedFailures() { return LoggedFailuresOf(Failures.records, Failures.count); }

class DiagTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs `body` with `input` as standard input and returns what it printed.
    template <typename Body>
    std::string Run(const std::string& input, Body body) {
        return RunScripted(input, body);
    }

    // Installs a card at `position` as start-up does: a controller with this
    // device id (index = position unless given) and the copy of its table row.
    // CardCount grows to cover the position.
    void InstallCard(int position, int deviceId, int index = -1);

    // Tests run under the simulator: loads the rack (JSON text), opens the
    // device once per binary, and installs every board it lists as start-up
    // does (enumeration, type copies, CardCount); the trace is cleared after.
    void LoadRack(const std::string& json);
};

// A rack whose boards have these device ids, every port with `plug` (a JSON
// value), in a fresh state. `extra[i]`, when given, adds keys to board i
// (e.g. "\"faults\": [...]").
std::string DiagRack(const std::vector<int>& deviceIds, const std::string& plug = "\"DB25\"",
                     const std::vector<std::string>& extra = {});

// The five lines of the title box of `title`, as the screens print it.
std::string TitleBox(const std::string& title);
