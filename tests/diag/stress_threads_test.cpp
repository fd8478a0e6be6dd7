// The port threads of one card against the simulated board, stopped by an S
// written into standard input once the case has shown itself: re-sends,
// mismatches, time-outs and failed steps, each printed as it happens and
// summed up in one "STRESS" record per failing port. The checks hold at any
// pace (this binary also runs under valgrind's thread checker).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stress_threads_fixture.h"

namespace {

TEST_F(StressThreadsTest, AnUnpluggedPortTimesOutEveryChunkAndGetsOneRecord) {
    // The first drain poll takes 5 s and still finds the transmit FIFO busy:
    // the receive wait after the write still lasts its 14 s, on a clock of
    // its own.
    Begin(R"("ports": {"1": {"plug": "none"}}, "faults": [{"req": "ReqGetFifoCnt", "port": 1, "nth": 1,)"
          R"( "delayUs": 5000000, "set": {"value": 9}}])");
    const std::string line = "\nERROR: Port 2 read buffer wait time expired in mode RS232\n";
    ASSERT_TRUE(WaitForOutput(line, 2)) << Captured();
    const std::string out = Finish();

    // Port 1 (the plugged one) never shows in a line.
    EXPECT_EQ(CountOf(out, "ort 1 ") + CountOf(out, "ort 1\n"), 0) << out;
    EXPECT_EQ(LoggedFailures(), (std::vector<LoggedFailure>{{1, 2, "STRESS", kPortOneFailed.message}}));
    // Each chunk is written once and followed by a full wait of its own.
    const auto writes = ChunkWrites(1);
    ASSERT_GE(writes.size(), 2u);
    for (size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(ChunkOfWrite(writes[i]), static_cast<int>(i % 4));
        if (i > 0) {
            EXPECT_GE(writes[i].timeUs - writes[i - 1].timeUs, 14000000) << i;
        }
    }
}

TEST_F(StressThreadsTest, AChunkThatComesBackWrongOnceIsSentAgainWithoutALine) {
    Begin(PortZeroFaults({R"("req": "ReqWriteData", "nth": 2, "xor": {"offset": 9, "value": 1})"}));
    ASSERT_TRUE(WaitForChunkWrites(6));
    const std::string out = Finish();
    EXPECT_EQ(Chunks(0, 6), (std::vector<int>{0, 1, 1, 2, 3, 0}));
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
    EXPECT_TRUE(LoggedFailures().empty());
}

TEST_F(StressThreadsTest, TheFourthMismatchEndsTheModeAndTheNextModeStartsAtZero) {
    std::vector<std::string> faults;
    // Writes 1-4: chunk 0 of RS232; 5: its priority byte; 6: chunk 0 of RS422.
    for (int nth : {1, 2, 3, 4, 6})
        faults.push_back(R"("req": "ReqWriteData", "nth": )" + std::to_string(nth) +
                         R"(, "xor": {"offset": 0, "value": 1})");
    Begin(PortZeroFaults(faults));
    ASSERT_TRUE(WaitForChunkWrites(10));
    const std::string out = Finish();

    EXPECT_EQ(CountOf(out, "\nERROR: Data comparison mismatch for port 1 at location -1 in mode RS232\n"), 1) << out;
    EXPECT_EQ(CountOf(out, "ERROR"), 1) << out;
    EXPECT_EQ(Chunks(0, 10), (std::vector<int>{0, 0, 0, 0, 0, 0, 1, 2, 3, 0}));
    const auto writes = PortTrace(0, "ReqWriteData");
    ASSERT_GE(writes.size(), 5u);
    EXPECT_EQ(TraceInt(writes[4], "priority"), 1) << "the mode's priority byte follows its failed chunk loop";
    EXPECT_EQ(LoggedFailures(), (std::vector<LoggedFailure>{kPortOneFailed}));
}

TEST_F(StressThreadsTest, AResentChunkIsSentAgainUntilItComesBackWhole) {
    // Chunk 1 comes back wrong, its re-send loses a byte and times out: the
    // chunk goes out a third time before chunk 2.
    Begin(PortZeroFaults({R"("req": "ReqWriteData", "nth": 2, "xor": {"offset": 3, "value": 1})",
                          R"("req": "ReqWriteData", "nth": 3, "dropLast": 1)"}));
    ASSERT_TRUE(WaitForChunkWrites(6));
    const std::string out = Finish();
    EXPECT_EQ(Chunks(0, 6), (std::vector<int>{0, 1, 1, 1, 2, 3}));
    EXPECT_EQ(CountOf(out, "\nERROR: Port 1 read buffer wait time expired in mode RS232\n"), 1) << out;
    EXPECT_EQ(CountOf(out, "ERROR"), 1) << out;
    EXPECT_EQ(LoggedFailures(), (std::vector<LoggedFailure>{kPortOneFailed}));
}

TEST_F(StressThreadsTest, ADrainTimeOutWritesNothingAndStillWaitsForTheChunk) {
    // The transmit FIFO never empties; slow answers keep the unpaused
    // polling to a few hundred requests a wait.
    Begin(PortZeroFaults({R"("req": "ReqGetFifoCnt", "set": {"value": 9}, "delayUs": 50000)"}));
    const std::string send = "\nERROR: Port 1 send buffer wait time expired in mode RS232\n";
    const std::string read = "\nERROR: Port 1 read buffer wait time expired in mode RS232\n";
    ASSERT_TRUE(WaitForOutput(read)) << Captured();
    const std::string out = Finish();
    ASSERT_NE(out.find(send), std::string::npos) << out;
    EXPECT_LT(out.find(send), out.find(read));
    EXPECT_TRUE(ChunkWrites(0).empty());
    EXPECT_EQ(LoggedFailures(), (std::vector<LoggedFailure>{kPortOneFailed}));
}

TEST_F(StressThreadsTest, AFailedChunkWriteIsPrintedAndItsReceiveWaitStillFollows) {
    // The driver queues the whole chunk but reports 100 bytes taken.
    Begin(PortZeroFaults({R"("req": "ReqWriteData", "priority": 0, "nth": 1, "set": {"count": 100})"}));
    ASSERT_TRUE(WaitForChunkWrites(3));
    const std::string out = Finish();
    EXPECT_EQ(CountOf(out, "\nERROR: Cannot send data to port 1 in mode RS232\n"), 1) << out;
    EXPECT_EQ(CountOf(out, "ERROR"), 1) << out;
    // The receive wait and the read follow the failed write; the chunk came
    // back whole, so the next one is chunk 1.
    const auto trace = PortTrace(0);
    size_t write = 0;
    while (write < trace.size() && trace[write].req != "ReqWriteData") ++write;
    ASSERT_LT(write + 2, trace.size());
    EXPECT_EQ(trace[write + 1].req, "ReqGetFifoCnt");
    size_t next = write + 1;
    while (next < trace.size() && trace[next].req == "ReqGetFifoCnt") ++next;
    ASSERT_LT(next, trace.size());
    EXPECT_EQ(trace[next].req, "ReqReadData");
    EXPECT_EQ(Chunks(0, 3), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(LoggedFailures(), (std::vector<LoggedFailure>{kPortOneFailed}));
}

TEST_F(StressThreadsTest, AModeThatCannotBeSetIsSkipped) {
    Begin(PortZeroFaults({R"("req": "ReqSetIntfMode", "errno": "EIO")"}));
    ASSERT_TRUE(WaitForOutput("\nERROR: Set interface mode RS485 on port 1\n")) << Captured();
    const std::string out = Finish();
    const size_t rs232 = out.find("\nERROR: Set interface mode RS232 on port 1\n");
    const size_t rs422 = out.find("\nERROR: Set interface mode RS422 on port 1\n");
    const size_t rs485 = out.find("\nERROR: Set interface mode RS485 on port 1\n");
    ASSERT_NE(rs232, std::string::npos) << out;
    EXPECT_LT(rs232, rs422);
    EXPECT_LT(rs422, rs485);
    EXPECT_TRUE(PortTrace(0, "ReqWriteData").empty());
    EXPECT_EQ(LoggedFailures(), (std::vector<LoggedFailure>{kPortOneFailed}));
}

TEST_F(StressThreadsTest, AFailedPriorityByteIsPrintedAndTheRunGoesOn) {
    // Write 5 is RS232's priority byte; nothing comes back to read either.
    Begin(PortZeroFaults({R"("req": "ReqWriteData", "nth": 5, "errno": "EIO")"}));
    ASSERT_TRUE(WaitForChunkWrites(5));
    const std::string out = Finish();
    EXPECT_NE(out.find("\nERROR: Cannot send data to priority buffer on port 1 in mode RS232\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("\nERROR: Cannot read data from priority buffer on port 1 in mode RS232\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(Chunks(0, 5), (std::vector<int>{0, 1, 2, 3, 0}));
    EXPECT_EQ(LoggedFailures(), (std::vector<LoggedFailure>{kPortOneFailed}));
}

}  // namespace
