// tide_pty: runs a program on a real pseudo-terminal for end-to-end tests.
//
// The program gets a fresh pty as its controlling terminal (stdin, stdout and
// stderr), in a new session, so keys such as Ctrl-C (0x03) raise signals as on a
// console. Typical use from a gtest:
//
//     PtySession s;
//     PtyOptions opt;
//     opt.workdir = "/tmp/run";
//     opt.env = {"LINES=30"};
//     ASSERT_TRUE(s.Start(SimCommand(sim, {prog, "debug"}), opt));
//     ASSERT_TRUE(s.WaitFor("Enter number", 5000)) << s.Output();
//     s.TypeLine("3");
//     s.TypeKeys("\x03");                     // Ctrl-C
//     ASSERT_TRUE(s.WaitExit(5000));
//     EXPECT_TRUE(s.Exited() && s.ExitCode() == 0);
//     EXPECT_TRUE(s.TerminalRestored());
//
// Output: everything the program writes is collected in order. By default the
// terminal does not turn "\n" into "\r\n" (PtyOptions::translateNewlines), so
// the collected text holds the program's bytes as written; typed input is
// echoed by the terminal while the program leaves echo on, as on a console.
// WaitFor searches the output after the previous match and moves past the new
// one, so the same prompt printed twice can be waited for twice.
//
// Input: TypeLine sends the text and a carriage return (the Enter key; the
// terminal hands the program a newline). A canonical-mode line holds at most
// 4095 characters. CloseInput sends the terminal's end-of-file key (Ctrl-D): at
// the start of a line the program's read sees end of input; after a partial
// line the first one only delivers that text, so send it twice.
//
// Under the simulator: SimCommand(SimLaunch{launcher, rack, stateDir, speed},
// {program, args...}) builds the launcher's command line. tide_test_support,
// which every test binary links, gives TIDE_SIM_LAUNCHER (the path of
// tidesim) and TIDE_SIM_RACKS (the sample racks' folder); the launcher runs
// the program in its own place, so exit status and signals are the program's.
//
// Every wait has a time limit and returns false when it runs out; nothing here
// blocks without one. The destructor kills a program that is still running.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string>
#include <vector>

struct PtyOptions {
    std::string workdir;            // empty: the test's working directory
    std::vector<std::string> env;   // "NAME=value" sets, "NAME" removes; the rest is inherited
    int rows = 25;
    int cols = 80;
    bool translateNewlines = false; // the terminal's ONLCR: "\n" printed as "\r\n"
    bool echo = true;               // the terminal echoes typed input (as a console)
};

// The board simulator launcher and its arguments.
struct SimLaunch {
    std::string launcher;           // path of tidesim
    std::string rack;               // rack file
    std::string stateDir;           // state directory
    double speed = 1;               // virtual clock factor
};

// argv that runs program (argv[0] and its arguments) under the simulator.
std::vector<std::string> SimCommand(const SimLaunch& sim, const std::vector<std::string>& program);

class PtySession {
public:
    PtySession() = default;
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Starts argv[0] (searched in PATH when it has no '/') with its arguments.
    // Returns false when the pty or the process cannot be made, or when the
    // program cannot be executed (then Output() says why).
    bool Start(const std::vector<std::string>& argv, const PtyOptions& options = {});

    // Types text followed by the Enter key.
    bool TypeLine(const std::string& text);
    // Types the bytes as they are, e.g. "q", "\x03" (Ctrl-C), "\x1b" (Esc).
    bool TypeKeys(const std::string& bytes);
    // Sends the end-of-file key (see above).
    bool CloseInput();

    // Waits until text appears after the previous match; false on time-out.
    bool WaitFor(const std::string& text, int timeoutMs);
    // As WaitFor, with a POSIX extended regular expression (false also when
    // the pattern does not compile). The text after a NUL byte is not searched.
    bool WaitForRegex(const std::string& pattern, int timeoutMs);
    // Everything printed so far (reads what is waiting first).
    const std::string& Output();
    // What was printed after the previous match.
    std::string Pending();

    // Waits until the program ends; false on time-out (it keeps running).
    bool WaitExit(int timeoutMs);
    bool Running();
    bool Exited() const;      // ended through exit or return from main
    int ExitCode() const;     // valid when Exited()
    bool Signaled() const;    // ended by a signal
    int TermSignal() const;   // valid when Signaled()
    std::string Describe() const;  // "running", "exit 0", "signal 2"

    // After the end: whether the terminal's settings equal those it had when
    // the program started.
    bool TerminalRestored() const;
    // The terminal's settings now.
    struct termios CurrentSettings() const;

    // The process started (the launcher when run under the simulator).
    pid_t Pid() const { return pid_; }

    // Sends a signal to the program's process group.
    void Signal(int sig);
    // Kills the program (SIGKILL) if it still runs and reaps it.
    void Kill();

private:
    void Pump(int timeoutMs);
    bool WriteAll(const std::string& bytes, int timeoutMs);
    void Reap(int options);

    int master_ = -1;
    int slave_ = -1;  // kept open so the settings stay readable after the end
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = 0;
    std::string output_;
    size_t cursor_ = 0;
    struct termios start_ {};
};
