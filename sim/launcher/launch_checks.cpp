/*
 * Checks, before a launch, that the answering command is an executable regular file and that the
 * state directory exists (each missing level is made), is a directory, and can be written and
 * entered; each failure writes one line naming the path and its reason into err.
 */
#include "launch_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace tidesim {

bool CheckAnswerer(const char* answerer, char* err, unsigned errLength) {
    struct stat st;
    // stat fails on a missing path and access fails on one without execute permission; errno from
    // whichever call failed gives the reason.
    if (stat(answerer, &st) != 0 || access(answerer, X_OK) != 0) {
        snprintf(err, errLength, "answering command %s: %s", answerer, strerror(errno));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        snprintf(err, errLength, "answering command %s: not a regular file", answerer);
        return false;
    }
    return true;
}

bool CheckStateDir(const char* dir, char* err, unsigned errLength) {
    std::string path = dir;
    // Makes each prefix in turn, for /a/b/c first /a, then /a/b, then /a/b/c; starting the search
    // at 1 skips the leading slash, and a level that already exists (EEXIST) is passed over.
    for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        std::string part = path.substr(0, at);
        if (!part.empty() && mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            snprintf(err, errLength, "state directory %s: %s", dir, strerror(errno));
            return false;
        }
        if (at == std::string::npos) break;
    }
    struct stat st;
    if (stat(dir, &st) != 0) {
        snprintf(err, errLength, "state directory %s: %s", dir, strerror(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        snprintf(err, errLength, "state directory %s: not a directory", dir);
        return false;
    }
    if (access(dir, W_OK | X_OK) != 0) {
        snprintf(err, errLength, "state directory %s: %s", dir, strerror(errno));
        return false;
    }
    return true;
}

}  // namespace tidesim
