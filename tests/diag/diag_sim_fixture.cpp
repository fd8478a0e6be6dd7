/*
 * Implements the simulator fixture: standard output is redirected with dup2 to a temporary file,
 * so it can be re-read while threads still print, and standard input is swapped for a pipe that
 * the test writes into. TearDown restores any descriptor a test left redirected before the base
 * teardown runs. The trace helpers pick the port's 256-byte chunk writes out of the simulator's
 * request trace.
 */
#include "diag_sim_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "port_io_pattern.h"
#include "text_file.h"

int TraceInt(const SimTraceLine& line, const std::string& key) {
    auto it = line.extra.find(key);
    return it == line.extra.end() ? -1000 : atoi(it->second.c_str());
}

// Returns the first chunk of a freshly built pattern that matches every one of the write's bytes,
// or -1 if none does.
int ChunkOfWrite(const SimTraceLine& write) {
    // The data bytes start at offset 16 of the port data record.
    constexpr size_t kDataHex = 16 * 2;
    // A trace taken without the records' bytes is too short, and this returns -1 instead of
    // reading past its end.
    if (write.raw.size() < kDataHex + 2 * kPortIoChunkBytes) return -1;
    PortIoPattern pattern;
    BuildPortIoPattern(&pattern);
    for (int chunk = 0; chunk < kPortIoChunks; ++chunk) {
        bool same = true;
        for (int i = 0; i < kPortIoChunkBytes && same; ++i) {
            const int byte = std::stoi(write.raw.substr(kDataHex + 2 * i, 2), nullptr, 16);
            same = byte == PortIoChunk(pattern, chunk)[i];
        }
        if (same) return chunk;
    }
    return -1;
}

void DiagSimTest::TearDown() {
    if (savedStdout_ >= 0) StopCapture();
    if (savedStdin_ >= 0) {
        dup2(savedStdin_, STDIN_FILENO);
        close(savedStdin_);
        savedStdin_ = -1;
        close(typeFd_);
        typeFd_ = -1;
    }
    DiagTest::TearDown();
}

void DiagSimTest::LoadRack(const std::string& json, bool rawTrace) {
    DiagTest::LoadRack(json);
    SimTraceClear(rawTrace);
}

void DiagSimTest::StartCapture() {
    // Flushing first keeps text buffered before the capture out of the file.
    fflush(stdout);
    char path[] = "/tmp/diag-out-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    capturePath_ = path;
    savedStdout_ = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    close(fd);
}

std::string DiagSimTest::Captured() {
    fflush(stdout);
    return ReadTextFile(capturePath_);
}

std::string DiagSimTest::StopCapture() {
    // Without an active capture this returns empty and leaves standard output alone.
    if (savedStdout_ < 0) return "";
    std::string text = Captured();
    dup2(savedStdout_, STDOUT_FILENO);
    close(savedStdout_);
    savedStdout_ = -1;
    unlink(capturePath_.c_str());
    return text;
}

void DiagSimTest::PipeStdin() {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    savedStdin_ = dup(STDIN_FILENO);
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
    // The read end now lives only as standard input; the write end is kept for Type.
    typeFd_ = fds[1];
}

void DiagSimTest::Type(const std::string& bytes) {
    ASSERT_GE(typeFd_, 0) << "PipeStdin first";
    ASSERT_EQ(write(typeFd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

bool DiagSimTest::WaitForOutput(const std::string& needle, int count, double hostSeconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(hostSeconds);
    // Re-reads the whole capture file every 20 ms until enough matches appear or the deadline
    // passes.
    while (CountOf(Captured(), needle) < count) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::vector<SimTraceLine> DiagSimTest::PortTrace(int port, const std::string& req) {
    return PortRequests(SimTrace(), port, req);
}

std::vector<SimTraceLine> DiagSimTest::ChunkWrites(int port) {
    std::vector<SimTraceLine> out;
    for (const SimTraceLine& line : PortTrace(port, "ReqWriteData")) {
        // The count asked is traced with the record's bytes only; else the count taken.
        const int asked = line.extra.count("asked") ? TraceInt(line, "asked") : TraceInt(line, "count");
        // Priority 0 and a 256-byte count leave out the one-byte priority writes.
        if (TraceInt(line, "priority") == 0 && asked == kPortIoChunkBytes) out.push_back(line);
    }
    return out;
}
