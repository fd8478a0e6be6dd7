// Shared set-up of the port I/O and stress tests that run inside the test
// binary on the board simulator (one board, controller 0): standard output
// captured and readable while threads still print, standard input fed from
// a pipe, and readers of the chunk writes in the request trace.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag_fixture.h"

// The pattern chunk (0-3) whose bytes a traced 256-byte write carried, or -1
// (needs the record's bytes in the trace).
int ChunkOfWrite(const SimTraceLine& write);

// The value of a trace line's key as a number, or -1000 when it is missing.
int TraceInt(const SimTraceLine& line, const std::string& key);

class DiagSimTest : public DiagTest {
protected:
    void TearDown() override;

    // Loads a rack as start-up would find it (DiagTest::LoadRack), then
    // starts a fresh trace, with the records' bytes when `rawTrace`.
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

    // Requests of a port of the board, optionally of one name.
    std::vector<SimTraceLine> PortTrace(int port, const std::string& req = "");
    // The 256-byte block writes of a port (priority writes left out).
    std::vector<SimTraceLine> ChunkWrites(int port);

private:
    int savedStdout_ = -1;
    int savedStdin_ = -1;
    int typeFd_ = -1;
    std::string capturePath_;
};
