// Runs the real tideprod under the board simulator (see program_run.h), with
// its answers file in the working directory.
#pragma once

#include "program_run.h"

struct ProdRun : ProgramRun {
    explicit ProdRun(const std::string& name = "", bool fresh = true)
        : ProgramRun(TIDEPROD_PATH, name, fresh) {}

    void WriteAnswers(const std::string& text) { WriteFile("ptest-input.txt", text); }
};
