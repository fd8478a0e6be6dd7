// Loading a rack, the window memory behind the device mapping, and the
// simulated reboot.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "model_access.h"
#include "port_line.h"
#include "sim_core.h"
#include "state_store.h"

namespace tidesim {
namespace {

// The model CurrentModel hands out; Load builds a whole new Model first and publishes it with one
// exchange, so a reader sees either the old rack or the new one.
std::atomic<Model*> g_model{nullptr};
// Held by Load, RecordReboot and RebootCount, so a reboot never interleaves with a load or with a
// count read.
std::mutex g_loadMu;                              // loads and reboots
// Allocated on first use and never freed; a replaced model is moved here instead of deleted, so a
// thread still holding its pointer keeps valid memory.
std::vector<std::unique_ptr<Model>>* g_retired;   // earlier racks, kept alive for late readers
std::atomic<int> g_threadFailAt{0};
std::atomic<int> g_rebootCount{0};
// Created by the first Load that gets past parsing and window creation; while null, RecordReboot
// and RebootCount fall back to the in-memory count.
std::string* g_stateDir;                          // of the last load

// WindowBase creates the memory once; after a failed step g_window stays null and g_windowErr
// keeps that step's errno for later callers to report.
std::once_flag g_windowOnce;
int g_windowFd = -1;
int g_windowErr = 0;
uint8_t* g_window = nullptr;

// Creates an anonymous shared memory file of kWindowMemoryBytes and maps it read-write; each
// failing step closes the fd it opened. The fd stays open on success because WindowMemoryFd hands
// it out.
void CreateWindowMemory() {
    int fd = memfd_create("tidesim-windows", MFD_CLOEXEC);
    if (fd < 0) {
        g_windowErr = errno;
        return;
    }
    if (ftruncate(fd, kWindowMemoryBytes) != 0) {
        g_windowErr = errno;
        close(fd);
        return;
    }
    void* p = mmap(nullptr, kWindowMemoryBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        g_windowErr = errno;
        close(fd);
        return;
    }
    g_windowFd = fd;
    g_window = static_cast<uint8_t*>(p);
}

// Truncates to leave room for the terminator: with errLength 5 and the text "bad rack" it writes
// "bad " and a NUL. A null buffer or zero length writes nothing.
void CopyError(const std::string& text, char* err, size_t errLength) {
    if (!err || errLength == 0) return;
    size_t n = text.size() < errLength - 1 ? text.size() : errLength - 1;
    std::memcpy(err, text.data(), n);
    err[n] = '\0';
}

// Only when EEPROM bytes 1 and 2 hold the two values checked here does byte 3 become the id; any
// other image falls back to the rack's configured devID.
int IdentityAfterReboot(const Board& b) {
    if (b.eeprom[1] == 0x1E && b.eeprom[2] == 0x7C) return b.eeprom[3];
    return b.cfg.devID;
}

// With `resume`, a rack that asks for a fresh state still carries on from the
// state directory: the launch started from the rack file already.
bool Load(const std::string& text, const char* stateDir, bool resume, std::string& err) {
    // Parsing, the state directory and the window memory are all checked before the lock is taken
    // or any state is touched.
    RackConfig rack;
    if (!ParseRack(text, rack, err)) return false;
    if (resume) rack.freshState = false;
    std::string dir = stateDir ? stateDir : "";
    if (!EnsureStateDir(dir, err)) return false;
    uint8_t* win = WindowBase();
    if (!win) {
        err = std::string("window memory: ") + std::strerror(g_windowErr);
        return false;
    }

    std::lock_guard<std::mutex> lock(g_loadMu);
    auto m = std::make_unique<Model>();
    m->stateDir = dir;
    m->rackHash = RackFingerprint(text);
    std::string storedHash;
    std::vector<int> identities;
    // Stored identities are reused only if the boards file loads, its fingerprint equals this rack
    // text's and it lists as many boards; a fresh-state rack never reuses them.
    bool reuse = !rack.freshState && LoadBoards(dir, storedHash, identities) && storedHash == m->rackHash &&
                 identities.size() == rack.controllers.size();
    if (rack.freshState && !SaveRebootCount(dir, 0)) {
        err = "state directory " + dir + ": cannot write reboots.txt";
        return false;
    }
    // Zeroed on every load, a resumed one too; retired models point into this same memory.
    std::memset(win, 0, kWindowMemoryBytes);
    identities.resize(rack.controllers.size());
    for (size_t i = 0; i < rack.controllers.size(); ++i) {
        auto b = std::make_unique<Board>();
        b->index = static_cast<int>(i);
        b->cfg = rack.controllers[i];
        b->devID = reuse ? identities[i] : b->cfg.devID;
        identities[i] = b->devID;
        // Board i gets the slice starting at i * kWindowBytesPerBoard of the shared memory.
        b->window = win + i * kWindowBytesPerBoard;
        // Without reuse, or when the stored file does not load, the rack's eepromInit image is
        // copied in and written to the state directory at once.
        if (!reuse || !LoadEepromFile(dir, b->index, b->eeprom, kEepromBytes)) {
            std::memcpy(b->eeprom, b->cfg.eepromInit.data(), kEepromBytes);
            if (!SaveEepromFile(dir, b->index, b->eeprom, kEepromBytes)) {
                err = "state directory " + dir + ": cannot write eeprom-" + std::to_string(i) + ".bin";
                return false;
            }
        }
        for (const FaultConfig& f : b->cfg.faults) b->faults.push_back({f, 0});
        // Each port is seeded from the rack seed together with its own board and port index.
        for (int p = 0; p < kPortsPerBoard; ++p) SeedPort(b->ports[p], rack.seed, b->index, p);
        m->boards.push_back(std::move(b));
    }
    for (const FaultConfig& f : rack.faults) m->topFaults.push_back({f, 0});
    // Written on every load, so the next resume compares against this rack's fingerprint and these
    // identities.
    if (!SaveBoards(dir, m->rackHash, identities)) {
        err = "state directory " + dir + ": cannot write boards.txt";
        return false;
    }
    g_threadFailAt.store(rack.threadCreateFailAt);
    m->rack = std::move(rack);
    if (!g_stateDir) g_stateDir = new std::string;
    *g_stateDir = dir;
    // After a fresh-state load this reads back the zero just saved.
    g_rebootCount.store(LoadRebootCount(dir));
    if (!g_retired) g_retired = new std::vector<std::unique_ptr<Model>>;
    // Any earlier error return leaves the previous model current, though by then the window memory
    // is already zeroed and state files may be partly written.
    Model* old = g_model.exchange(m.release());
    if (old) g_retired->emplace_back(old);
    return true;
}

}  // namespace

// The acquire load pairs with the exchange in Load, so every field of the published model is
// visible to the reader.
Model* CurrentModel() { return g_model.load(std::memory_order_acquire); }

// Concurrent first callers wait on call_once; after a failed creation every later call returns
// null.
uint8_t* WindowBase() {
    std::call_once(g_windowOnce, CreateWindowMemory);
    return g_window;
}

// A null text is parsed as an empty document; any exception becomes the reason in err, and this
// path never resumes.
bool LoadRackText(const char* text, size_t length, const char* stateDir, char* err, size_t errLength) {
    std::string why;
    bool ok = false;
    try {
        ok = Load(std::string(text ? text : "", text ? length : 0), stateDir, false, why);
    } catch (const std::exception& e) {
        why = e.what();
    } catch (...) {
        why = "unexpected failure";
    }
    if (!ok) CopyError(why, err, errLength);
    return ok;
}

namespace {

// Reads the whole file in 8 KiB chunks before loading; a null path reports the text of EINVAL, and
// a read error stops before Load runs.
bool LoadFile(const char* path, const char* stateDir, bool resume, char* err, size_t errLength) {
    std::string why;
    bool ok = false;
    try {
        std::string text;
        int fd = path ? open(path, O_RDONLY | O_CLOEXEC) : -1;
        if (fd < 0) {
            why = std::strerror(path ? errno : EINVAL);
        } else {
            char buf[8192];
            ssize_t n;
            while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
            int readErr = n < 0 ? errno : 0;
            close(fd);
            if (readErr) why = std::strerror(readErr);
            else ok = Load(text, stateDir, resume, why);
        }
    } catch (const std::exception& e) {
        why = e.what();
    } catch (...) {
        why = "unexpected failure";
    }
    if (!ok) CopyError(why, err, errLength);  // the caller names the file
    return ok;
}

}  // namespace

bool LoadRackFile(const char* path, const char* stateDir, char* err, size_t errLength) {
    return LoadFile(path, stateDir, false, err, errLength);
}

bool ResumeRackFile(const char* path, const char* stateDir, char* err, size_t errLength) {
    return LoadFile(path, stateDir, true, err, errLength);
}

// Returns -1 with errno set to the creation error, or ENOMEM when none was recorded.
int WindowMemoryFd() {
    if (!WindowBase()) {
        errno = g_windowErr ? g_windowErr : ENOMEM;
        return -1;
    }
    return g_windowFd;
}

int ThreadCreateFailAt() { return g_threadFailAt.load(); }

// Reads the count from the state directory before adding one, so a reboot recorded by another
// process is not lost; without a directory the in-memory count is used.
void RecordReboot() {
    std::lock_guard<std::mutex> lock(g_loadMu);
    std::string dir = g_stateDir ? *g_stateDir : std::string();
    int count = (dir.empty() ? g_rebootCount.load() : LoadRebootCount(dir)) + 1;
    SaveRebootCount(dir, count);
    g_rebootCount.store(count);
    // The boards come up again: a standard EEPROM image now decides the device id.
    Model* m = CurrentModel();
    if (!m) return;
    std::vector<int> identities;
    for (auto& b : m->boards) {
        // Each identity changes under its board's lock, which ServeFind also takes for every board
        // while it reads them.
        std::lock_guard<std::mutex> bl(b->mu);
        b->devID = IdentityAfterReboot(*b);
        identities.push_back(b->devID);
    }
    // Persists the new identities under the same fingerprint, so a later resume of this rack
    // starts with them.
    SaveBoards(m->stateDir, m->rackHash, identities);
}

int RebootCount() {
    // Another process of the launch (the answering command) may have
    // recorded one since: the state directory holds the count.
    std::lock_guard<std::mutex> lock(g_loadMu);
    if (g_stateDir != nullptr && !g_stateDir->empty()) return LoadRebootCount(*g_stateDir);
    return g_rebootCount.load();
}

}  // namespace tidesim
