// Runs the real tidediag under the board simulator (see program_run.h).
#pragma once

#include <string>
#include <vector>

#include "program_run.h"
#include "prod_racks.h"
#include "text_file.h"

inline constexpr const char* kDiagNoticePrompt = "Press <ENTER> to continue: ";
inline constexpr const char* kDiagProductPrompt = "Selection [1]: ";
inline constexpr const char* kDiagPortPrompt = "Selection [A]: ";
inline constexpr const char* kDiagConnectorPrompt = "Enter selection [1]: ";
inline constexpr const char* kDiagViewResults =
    "Use SHIFT + Page Up/Page Down to view results or press <ENTER> to continue: ";
inline constexpr const char* kDiagEject = "\nYou may eject the CD and restart your computer now.\n\n";

struct DiagRun : ProgramRun {
    explicit DiagRun(const std::string& name = "") : ProgramRun(TIDEDIAG_PATH, name, true) {}

    // Starts tidediag with its standard error going to the file stderr.txt of
    // the working directory instead of the terminal, so that what the program
    // prints there can be told apart from its screens.
    bool StartSplit(const std::vector<std::string>& args) {
        program = "/bin/sh";
        std::vector<std::string> shellArgs = {"-c", "exec \"$0\" \"$@\" 2>stderr.txt", TIDEDIAG_PATH};
        shellArgs.insert(shellArgs.end(), args.begin(), args.end());
        return Start(shellArgs);
    }
    std::string Stderr() const {
        return ReadTextFile(dir + "/stderr.txt");
    }

    // Waits for the notice's prompt and answers it.
    bool PassNotice() { return WaitFor(kDiagNoticePrompt, 30) && pty.TypeLine(""); }
    // Answers the next prompt `prompt` with `answer`.
    bool Answer(const std::string& prompt, const std::string& answer, double virtualSeconds = 120) {
        return WaitFor(prompt, virtualSeconds) && pty.TypeLine(answer);
    }

    // Whether the trace ends with the one close of the device node the program
    // opened (the exit handler's, or main's when no board was found).
    bool DeviceClosedLast() const {
        const std::vector<TraceRequest> trace = Trace();
        int opened = -1;
        int closes = 0;
        for (const TraceRequest& r : trace) {
            if (r.req == "open" && r.res >= 0) opened = r.res;
            if (r.req == "close") ++closes;
        }
        return opened >= 0 && closes == 1 && trace.back().req == "close" && trace.back().value == opened;
    }

    // Requests of one kind in the trace.
    std::vector<TraceRequest> Requests(const std::string& req) const {
        std::vector<TraceRequest> out;
        for (const TraceRequest& r : Trace())
            if (r.req == req) out.push_back(r);
        return out;
    }
};
