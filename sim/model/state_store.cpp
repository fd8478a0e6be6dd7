/*
 * Keeps simulator state as small files in one directory: EEPROM images, board identities with
 * their rack fingerprint, and a reboot count. Every save goes through WriteWhole, which writes a
 * sibling ".tmp" file and renames it over the target. Every load reads the whole file with
 * ReadWhole before parsing it. With an empty directory name, loads report nothing saved (false or
 * 0) and saves succeed without writing.
 */
#include "state_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tidesim {
namespace {

std::string PathOf(const std::string& dir, const std::string& name) { return dir + "/" + name; }

// Writes a whole file through a temporary name, so a crash never leaves half a file.
bool WriteWhole(const std::string& path, const void* data, size_t length) {
    // The temporary file sits beside the target, so the rename stays in one directory and replaces
    // the old file in one step.
    std::string tmp = path + ".tmp";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < length) {
        ssize_t n = write(fd, p + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        // A zero return also counts as failure, so the loop cannot spin without progress; the
        // partial temporary file is removed.
        if (n <= 0) {
            close(fd);
            unlink(tmp.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (close(fd) != 0) return false;
    // The rename comes only after a successful close, so readers see either the old contents or
    // all of the new ones.
    return rename(tmp.c_str(), path.c_str()) == 0;
}

bool ReadWhole(const std::string& path, std::string& out) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // On a read error, out may still hold the part read so far.
    out.clear();
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            return false;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

}  // namespace

bool EnsureStateDir(const std::string& dir, std::string& err) {
    if (dir.empty()) return true;
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // Each pass creates the next prefix that ends at a slash; the search starts at pos+1 so a
        // leading slash is skipped. For example "/a/b" makes "/a", then "/a/b", and existing
        // prefixes give EEXIST.
        pos = dir.find('/', pos + 1);
        partial = dir.substr(0, pos);
        if (partial.empty()) continue;
        if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
            err = "state directory " + dir + ": " + std::strerror(errno);
            return false;
        }
    }
    struct stat st {};
    // mkdir also gives EEXIST for a plain file of that name, so stat confirms that a directory
    // really exists.
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        err = "state directory " + dir + ": not a directory";
        return false;
    }
    return true;
}

bool LoadEepromFile(const std::string& dir, int index, uint8_t* out, int length) {
    if (dir.empty()) return false;
    std::string data;
    if (!ReadWhole(PathOf(dir, "eeprom-" + std::to_string(index) + ".bin"), data)) return false;
    // A file of any other length counts as missing and leaves out untouched.
    if (data.size() != static_cast<size_t>(length)) return false;
    std::memcpy(out, data.data(), static_cast<size_t>(length));
    return true;
}

bool SaveEepromFile(const std::string& dir, int index, const uint8_t* data, int length) {
    if (dir.empty()) return true;
    return WriteWhole(PathOf(dir, "eeprom-" + std::to_string(index) + ".bin"), data, static_cast<size_t>(length));
}

bool LoadBoards(const std::string& dir, std::string& rackHash, std::vector<int>& identities) {
    if (dir.empty()) return false;
    std::string text;
    if (!ReadWhole(PathOf(dir, "boards.txt"), text)) return false;
    char hash[64] = {};
    int consumed = 0;
    // %63s leaves room for the terminator, and %n marks where the identity lines begin.
    if (std::sscanf(text.c_str(), "rack %63s%n", hash, &consumed) != 1) return false;
    rackHash = hash;
    identities.clear();
    const char* p = text.c_str() + consumed;
    int id = 0, n = 0;
    // %i accepts the 0x prefix that SaveBoards writes, so "devID 0x1a" reads back as 26; parsing
    // stops quietly at the first line that does not match.
    while (std::sscanf(p, " devID %i%n", &id, &n) == 1) {
        identities.push_back(id);
        p += n;
    }
    return true;
}

bool SaveBoards(const std::string& dir, const std::string& rackHash, const std::vector<int>& identities) {
    if (dir.empty()) return true;
    std::string text = "rack " + rackHash + "\n";
    for (int id : identities) {
        char line[32];
        std::snprintf(line, sizeof line, "devID 0x%x\n", static_cast<unsigned>(id));
        text += line;
    }
    return WriteWhole(PathOf(dir, "boards.txt"), text.data(), text.size());
}

int LoadRebootCount(const std::string& dir) {
    if (dir.empty()) return 0;
    std::string text;
    if (!ReadWhole(PathOf(dir, "reboots.txt"), text)) return 0;
    int n = 0;
    // Unreadable, non-numeric or negative contents all count as zero reboots.
    if (std::sscanf(text.c_str(), "%d", &n) != 1 || n < 0) return 0;
    return n;
}

bool SaveRebootCount(const std::string& dir, int count) {
    if (dir.empty()) return true;
    std::string text = std::to_string(count) + "\n";
    return WriteWhole(PathOf(dir, "reboots.txt"), text.data(), text.size());
}

std::string RackFingerprint(const std::string& text) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    char buf[24];
    // Zero-padded to 16 hex digits, so every fingerprint has the same length.
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

}  // namespace tidesim
