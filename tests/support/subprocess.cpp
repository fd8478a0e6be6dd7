/*
 * Runs a program to completion with its standard input, output and error bound to anonymous
 * temporary files, so the child never blocks on a full pipe and the output is read back only once
 * it has ended. The environment is the caller's, minus the names to unset and the names that
 * setEnv overrides, followed by the setEnv entries. The program is found on the search path, and
 * its end is turned into an exit status or 128 plus the signal number.
 */
#include "subprocess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

std::string ReadAll(FILE* f) {
    std::string text;
    rewind(f);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    return text;
}

std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

ProgramRun RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& setEnv,
                      const std::vector<std::string>& unsetEnv, const std::string& input) {
    ProgramRun run;
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        std::string name = NameOf(entry);
        bool drop = false;
        // A name that is both unset and set ends up with its setEnv value, because the setEnv
        // entries are appended afterwards.
        for (const auto& u : unsetEnv) drop = drop || u == name;
        for (const auto& s : setEnv) drop = drop || NameOf(s) == name;
        if (!drop) env.push_back(entry);
    }
    for (const auto& s : setEnv) env.push_back(s);

    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    FILE* in = tmpfile();
    FILE* out = tmpfile();
    FILE* err = tmpfile();
    if (in == nullptr || out == nullptr || err == nullptr) return run;
    fwrite(input.data(), 1, input.size(), in);
    fflush(in);
    // The child's stdin shares this file's offset, so the input is flushed and the offset returned
    // to the start before the spawn.
    rewind(in);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fileno(in), 0);
    posix_spawn_file_actions_adddup2(&actions, fileno(out), 1);
    posix_spawn_file_actions_adddup2(&actions, fileno(err), 2);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc == 0) {
        int status = 0;
        // waitpid is retried when a signal interrupts it; any other failure leaves status 0, which
        // reads as exit status 0.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // A child killed by SIGKILL (9) reports 137.
        run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // A failed spawn keeps exitStatus -1 and yields empty output; ReadAll rewinds because the
    // child's writes moved the shared offset to the end.
    run.out = ReadAll(out);
    run.err = ReadAll(err);
    fclose(in);
    fclose(out);
    fclose(err);
    return run;
}
