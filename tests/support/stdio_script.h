// Console fixtures for tests of a program's screens run in the test binary
// itself: scripted standard input, a capture of standard output, and a guard
// that turns an unexpected end of the program (a prompt meeting end of input
// exits with status 0) into a failure instead of a silent pass.
#pragma once

#include <string>

// Replaces standard input by a file holding `text`; reads meet end of input
// after its last byte.
void ScriptStdin(const std::string& text);

// Captures everything printed on standard output between Start and Stop.
class StdoutCapture {
public:
    void Start();
    std::string Stop();
    ~StdoutCapture();

private:
    int saved_ = -1;
    int fd_ = -1;
};

// Runs `body` with `input` as standard input and returns what it printed.
template <typename Body>
std::string RunScripted(const std::string& input, Body body) {
    ScriptStdin(input);
    StdoutCapture capture;
    capture.Start();
    body();
    return capture.Stop();
}

// While armed, a process exit ends the test binary with status 3 and a message.
void ArmExitGuard(bool armed);

// Arms the exit guard for its own lifetime.
struct ScopedExitGuard {
    ScopedExitGuard() { ArmExitGuard(true); }
    ~ScopedExitGuard() { ArmExitGuard(false); }
    ScopedExitGuard(const ScopedExitGuard&) = delete;
    ScopedExitGuard& operator=(const ScopedExitGuard&) = delete;
};

// Number of non-overlapping occurrences of `needle` in `text`.
int CountOf(const std::string& text, const std::string& needle);
