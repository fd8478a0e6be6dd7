/*
 * Runs a child on a fresh pseudo-terminal and lets a test type into it, collect its output and
 * check how it ended. Start opens the pty with the requested size and settings and prepares argv,
 * environment and program path before fork. The child then makes the slave its controlling
 * terminal in a new session and execs. A close-on-exec pipe reports a failed chdir or exec back to
 * the parent. Pump drains the non-blocking master into output_, and the typing, waiting and
 * querying calls all go through it. Reap records the wait status once, and the status, signal and
 * Kill calls depend on it.
 */
#include "tide_pty.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <regex.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The inherited environment that BuildEnvironment copies.
extern char** environ;

namespace {

long long NowMs() {
    struct timespec ts;
    // The simulator's clock is never interposed into the test process itself,
    // but the monotonic clock keeps the limits right even if it were.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The file to execute for argv0: as given when it holds a '/', else the first
// executable match in PATH.
std::string ResolveProgram(const std::string& argv0) {
    if (argv0.find('/') != std::string::npos) return argv0;
    const char* path = getenv("PATH");
    // Falls back to a fixed search list when PATH is unset.
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The <= lets a trailing empty entry, as in "/bin:", get its own turn; an empty entry anywhere
    // means the current directory, so "/usr/bin::/bin" also tries "./name".
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + argv0;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    // With no match, the name goes to execve as given and the child reports whatever error that
    // brings.
    return argv0;
}

// The inherited environment with the options' changes applied.
std::vector<std::string> BuildEnvironment(const std::vector<std::string>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
    for (const std::string& change : changes) {
        // A change without '=' gives npos, so its whole text is the name and the change only
        // removes.
        size_t eq = change.find('=');
        std::string name = change.substr(0, eq);
        for (size_t i = 0; i < env.size();) {
            // The "=" in the compared prefix keeps "LINE" from matching "LINES=25"; every entry
            // with the name is dropped, duplicates included, and changes apply in order so a later
            // one for the same name wins.
            if (env[i].compare(0, name.size() + 1, name + "=") == 0)
                env.erase(env.begin() + static_cast<long>(i));
            else
                ++i;
        }
        if (eq != std::string::npos) env.push_back(change);
    }
    return env;
}

// The pointers point into strings, so that vector must outlive the result and must not change
// size; the trailing null ends the list for execve.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Compares the flags, control characters and speeds field by field, so any other bytes of the
// struct play no part.
bool SameSettings(const struct termios& a, const struct termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

}  // namespace

std::vector<std::string> SimCommand(const SimLaunch& sim, const std::vector<std::string>& program) {
    char speed[32];
    // %g prints 20 as "20" and 0.5 as "0.5".
    snprintf(speed, sizeof speed, "%g", sim.speed);
    std::vector<std::string> argv = {sim.launcher, "--rack", sim.rack, "--speed", speed,
                                     "--state", sim.stateDir, "--"};
    argv.insert(argv.end(), program.begin(), program.end());
    return argv;
}

PtySession::~PtySession() {
    // The child is killed and reaped before the pty descriptors are closed.
    Kill();
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
}

bool PtySession::Start(const std::vector<std::string>& argvIn, const PtyOptions& options) {
    // One program per session: a second Start, or an empty argv, fails without touching anything.
    if (pid_ > 0 || argvIn.empty()) return false;

    struct winsize ws {};
    ws.ws_row = static_cast<unsigned short>(options.rows);
    ws.ws_col = static_cast<unsigned short>(options.cols);
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) return false;
    // Close-on-exec keeps the two pty descriptors out of the program; dup2 gives the copies on 0
    // to 2 no such flag.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    // A non-blocking master lets Pump read until nothing is left and lets WriteAll see a full
    // buffer instead of blocking.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);

    struct termios settings;
    tcgetattr(slave_, &settings);
    if (options.translateNewlines) settings.c_oflag |= ONLCR; else settings.c_oflag &= ~ONLCR;
    if (options.echo) settings.c_lflag |= ECHO; else settings.c_lflag &= ~ECHO;
    tcsetattr(slave_, TCSANOW, &settings);
    // Read back after applying the options, so TerminalRestored compares against what the program
    // really started with.
    tcgetattr(slave_, &start_);

    // Everything the child needs is prepared here: after fork it only makes
    // async-signal-safe calls.
    std::vector<std::string> argvStrings = argvIn;
    std::vector<char*> argv = CStrings(argvStrings);
    std::vector<std::string> envStrings = BuildEnvironment(options.env);
    std::vector<char*> envp = CStrings(envStrings);
    std::string program = ResolveProgram(argvIn[0]);
    const char* workdir = options.workdir.empty() ? nullptr : options.workdir.c_str();

    int report[2];
    // Close-on-exec on the pipe means a successful exec closes the child's write end, and the
    // parent's read returns 0.
    if (pipe2(report, O_CLOEXEC) != 0) return false;

    pid_t pid = fork();
    if (pid < 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (pid == 0) {
        close(report[0]);
        // setsid makes the child a session and group leader; TIOCSCTTY then makes the slave its
        // controlling terminal, so interrupt keys signal it and kill(-pid) reaches its group.
        setsid();
        ioctl(slave_, TIOCSCTTY, 0);
        dup2(slave_, 0);
        dup2(slave_, 1);
        dup2(slave_, 2);
        // The test's own descriptors are not the program's business (the
        // report pipe stays usable until the exec succeeds).
        close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        // Resets every signal to its default action and clears the mask, since an ignored signal
        // or a blocked mask would carry into the program; the calls for SIGKILL and SIGSTOP just
        // fail.
        for (int s = 1; s < NSIG; ++s) sigaction(s, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        int step = 0;  // 0 chdir, 1 exec
        if (workdir && chdir(workdir) != 0) {
            int err = errno;
            (void)!write(report[1], &step, sizeof step);
            (void)!write(report[1], &err, sizeof err);
            // _exit leaves the parent's copied stdio buffers and exit handlers alone.
            _exit(127);
        }
        step = 1;
        execve(program.c_str(), argv.data(), envp.data());
        int err = errno;
        (void)!write(report[1], &step, sizeof step);
        (void)!write(report[1], &err, sizeof err);
        _exit(127);
    }

    // Set before the report is read so that Reap can collect a child that failed.
    pid_ = pid;
    // The parent's own write end must be closed, or the read would never see end of file.
    close(report[1]);
    int failure[2] = {0, 0};
    ssize_t got;
    do {
        got = read(report[0], failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    // Any bytes mean failure; the step value picks the message, and Reap(0) waits for the child's
    // _exit(127), leaving ended_ true.
    if (got > 0) {
        output_ += failure[0] == 0 ? "tide_pty: cannot enter " + options.workdir
                                   : "tide_pty: cannot execute " + program;
        output_ += std::string(": ") + strerror(failure[1]) + "\n";
        Reap(0);
        return false;
    }
    return true;
}

void PtySession::Reap(int options) {
    // Nothing to wait for before a start or after the status was already taken.
    if (pid_ <= 0 || ended_) return;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid_, &status, options);
    } while (r < 0 && errno == EINTR);
    if (r == pid_) {
        ended_ = true;
        status_ = status;
    }
}

void PtySession::Pump(int timeoutMs) {
    if (master_ < 0) return;
    struct pollfd pfd {master_, POLLIN, 0};
    // Returns when nothing arrives within the limit; a limit of 0 only checks.
    if (poll(&pfd, 1, timeoutMs) <= 0) return;
    char buf[4096];
    for (;;) {
        ssize_t n = read(master_, buf, sizeof buf);
        if (n > 0) {
            output_.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;  // nothing more now (EAGAIN), or the terminal is gone (EIO)
    }
}

bool PtySession::WriteAll(const std::string& bytes, int timeoutMs) {
    if (master_ < 0 || pid_ <= 0) return false;
    // The write buffer can fill while the program reads nothing, and then write fails with EAGAIN;
    // the loop retries in slices of at most 20 ms until the deadline.
    long long deadline = NowMs() + timeoutMs;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        long long left = deadline - NowMs();
        if (left <= 0) return false;
        // The program is not reading: keep its output flowing while waiting.
        Pump(0);
        struct pollfd pfd {master_, POLLOUT, 0};
        poll(&pfd, 1, static_cast<int>(left < 20 ? left : 20));
    }
    return true;
}

// The carriage return is the Enter key; the terminal turns it into the newline the program reads.
bool PtySession::TypeLine(const std::string& text) { return WriteAll(text + "\r", 5000); }

bool PtySession::TypeKeys(const std::string& bytes) { return WriteAll(bytes, 5000); }

bool PtySession::CloseInput() {
    struct termios now = CurrentSettings();
    // Falls back to 4, Ctrl-D, when the terminal's end-of-file character reads as zero.
    char eof = static_cast<char>(now.c_cc[VEOF] ? now.c_cc[VEOF] : 4);
    return WriteAll(std::string(1, eof), 5000);
}

bool PtySession::WaitFor(const std::string& text, int timeoutMs) {
    long long deadline = NowMs() + timeoutMs;
    for (;;) {
        // Searches from the cursor, so text matched earlier is never found again.
        size_t pos = output_.find(text, cursor_);
        if (pos != std::string::npos) {
            cursor_ = pos + text.size();
            return true;
        }
        long long left = deadline - NowMs();
        if (left <= 0) return false;
        // Once the program has ended, one last read decides: a match found then goes back round so
        // the cursor moves past it; otherwise the wait fails at once.
        if (!Running()) {
            Pump(0);
            if (output_.find(text, cursor_) == std::string::npos) return false;
            continue;
        }
        Pump(static_cast<int>(left < 20 ? left : 20));
    }
}

bool PtySession::WaitForRegex(const std::string& pattern, int timeoutMs) {
    regex_t re;
    if (regcomp(&re, pattern.c_str(), REG_EXTENDED) != 0) return false;
    long long deadline = NowMs() + timeoutMs;
    bool ended = false;
    bool found = false;
    for (;;) {
        regmatch_t m;
        // The copy starts at the cursor, so rm_eo counts from there; c_str stops the search at the
        // first NUL byte.
        std::string rest = output_.substr(cursor_);
        if (regexec(&re, rest.c_str(), 1, &m, 0) == 0) {
            cursor_ += static_cast<size_t>(m.rm_eo);
            found = true;
            break;
        }
        long long left = deadline - NowMs();
        // ended allows exactly one more search after the program is found gone.
        if (left <= 0 || ended) break;
        if (!Running()) {
            Pump(0);
            ended = true;  // one last look at what it printed
            continue;
        }
        Pump(static_cast<int>(left < 20 ? left : 20));
    }
    // Every path after a successful regcomp reaches this free.
    regfree(&re);
    return found;
}

const std::string& PtySession::Output() {
    Pump(0);
    return output_;
}

std::string PtySession::Pending() {
    Pump(0);
    return output_.substr(cursor_);
}

bool PtySession::Running() {
    // A non-blocking wait keeps ended_ and status_ current on every call.
    Reap(WNOHANG);
    return pid_ > 0 && !ended_;
}

bool PtySession::WaitExit(int timeoutMs) {
    if (pid_ <= 0) return false;
    long long deadline = NowMs() + timeoutMs;
    while (Running()) {
        long long left = deadline - NowMs();
        if (left <= 0) return false;
        // Reads in 10 ms slices so a program writing more than the pty holds is not stuck on a
        // full terminal.
        Pump(static_cast<int>(left < 10 ? left : 10));
    }
    // Collects what was written just before the end.
    Pump(0);
    return true;
}

bool PtySession::Exited() const { return ended_ && WIFEXITED(status_); }
// status_ is 0 until the end, so this reads 0 until Exited() is true.
int PtySession::ExitCode() const { return WEXITSTATUS(status_); }
bool PtySession::Signaled() const { return ended_ && WIFSIGNALED(status_); }
int PtySession::TermSignal() const { return WTERMSIG(status_); }

std::string PtySession::Describe() const {
    if (pid_ <= 0) return "not started";
    if (!ended_) return "running";
    if (Exited()) return "exit " + std::to_string(ExitCode());
    if (Signaled()) return "signal " + std::to_string(TermSignal());
    // Any status that is neither an exit nor a signal.
    return "ended";
}

struct termios PtySession::CurrentSettings() const {
    // Zeroed when no slave is open.
    struct termios now {};
    if (slave_ >= 0) tcgetattr(slave_, &now);
    return now;
}

bool PtySession::TerminalRestored() const { return SameSettings(CurrentSettings(), start_); }

void PtySession::Signal(int sig) {
    // A negative pid signals the whole process group; nothing is sent once the child has been
    // reaped.
    if (pid_ > 0 && !ended_) kill(-pid_, sig);
}

void PtySession::Kill() {
    if (pid_ <= 0 || ended_) return;
    // The group kill reaches the processes left in that group, and the direct kill reaches the
    // child itself; Reap(0) then waits until it is gone.
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    Reap(0);
}
