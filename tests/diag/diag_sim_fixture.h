// Shared set-up of the port I/O and stress tests that run inside the test
// binary on the board simulator: a rack loaded per test and enumerated into
// the installed cards as start-up leaves them, standard output captured and
// readable while threads still print, standard input fed from a pipe, the
// failure log and the request trace as plain values.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "diag_state.h"
#include "sim_control.h"
#include "stdio_script.h"  // CountOf

// One failure record as the tests compare it.
struct DiagRecord {
    int card;
    int port;
    std::string test;
    std::string message;
    bool operator==(const DiagRecord&) const = default;
};
void PrintTo(const DiagRecord& record, std::ostream* os);

// One board of a rack: device id, the plug of every port (a JSON value) and
// further keys of the controller object, e.g. R"("ports": {"2": {"plug": "none"}})".
struct RackBoard {
    RackBoard(int id, std::string plugValue = "\"DB25\"", std::string keys = "")
        : devId(id), plug(std::move(plugValue)), extra(std::move(keys)) {}
    int devId;
    std::string plug;
    std::string extra;
};
// A rack of these boards, with further top-level keys.
std::string RackOf(const std::vector<RackBoard>& boards, const std::string& topExtra = "");

// The pattern chunk (0-3) whose bytes a traced 256-byte write carried, or -1
// (needs the raw trace).
int ChunkOfWrite(const SimTraceLine& write);

// The value of a trace line's key as a number, or -1000 when it is missing.
int TraceInt(const SimTraceLine& line, const std::string& key);

class DiagSimTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Loads the rack and sets up the program state as start-up does:
    // InstalledCards enumerated (and initialised) by pciFind, CardCount, each
    // card's type copy; the failure log empty. Then starts a fresh trace
    // (with the records' bytes when `rawTrace`).
    void LoadRack(const std::string& json, bool rawTrace = false);

    // Standard output goes to a file from here on, until StopCapture.
    void StartCapture();
    // What was printed since StartCapture (flushes stdout first).
    std::string Captured();
    std::string StopCapture();

    // Standard input reads a pipe from here on; Type writes into it.
    void PipeStdin();
    void Type(const std::string& bytes);

    // Waits, up to `hostSeconds`, until `needle` occurs `count` times in
    // the captured output. False on time-out.
    bool WaitForOutput(const std::string& needle, int count = 1, double hostSeconds = 300);

    std::vector<DiagRecord> Records() const;
    // Requests of one port of one controller, optionally of one name.
    std::vector<SimTraceLine> PortTrace(int ctl, int port, const std::string& req = "");
    // The 256-byte block writes of a port (priority writes left out).
    std::vector<SimTraceLine> ChunkWrites(int ctl, int port);

private:
    int savedStdout_ = -1;
    int savedStdin_ = -1;
    int typeFd_ = -1;
    std::string capturePath_;
};
