// Runs the real tidebench under the board simulator (see program_run.h), with
// the steps of its menu that every test takes.
#pragma once

#include <string>

#include "prod_racks.h"  // E2eRack, E2eBoard: small rack files
#include "program_run.h"

// The prompts of a test cycle.
inline constexpr const char* kTestPrompt = "\n\n Enter number of the desired test: ";
// The cycle's quit question follows the results screen's blank lines (the
// ASIC memory test asks the same question after a single newline).
inline constexpr const char* kQuitPrompt = "\n\n Enter 'Q' to Quit, Enter to continue: ";
inline constexpr const char* kModePrompt = "\n\n Enter number of desired mode: ";
inline constexpr const char* kSecondsPrompt = "\n Enter number of SECONDS you want the test to run (0 = Forever): ";
inline constexpr const char* kClear = "\33[2J\33[1;1H";

struct BenchRun : ProgramRun {
    explicit BenchRun(const std::string& name = "", bool fresh = true) : ProgramRun(TIDEBENCH_PATH, name, fresh) {
        speed = 5;
    }

    // Waits for the menu and chooses a test.
    bool Choose(int test) {
        if (!WaitFor(kTestPrompt)) return false;
        return pty.TypeLine(std::to_string(test));
    }
    // Waits for `prompt` and answers it.
    bool Answer(const std::string& prompt, const std::string& answer, double virtualSeconds = 120) {
        if (!WaitFor(prompt, virtualSeconds)) return false;
        return pty.TypeLine(answer);
    }
    // Answers "q" to the quit question the test has waited for; true when
    // the program then ended with status 0.
    bool Quit() {
        pty.TypeLine("q");
        return WaitExit(30) && Status() == 0;
    }
};
