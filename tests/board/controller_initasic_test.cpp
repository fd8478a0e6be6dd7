// InitAsic against the simulated driver: the whole request sequence for one
// and two ASICs, the profile's baud rate, and a failing step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller_initasic_expect.h"
#include "settings_sim_fixture.h"

namespace {

// A single controller record shared by all tests; each test names it with NameBoard before calling
// InitAsic.
Controller gBoard;

class InitAsicTest : public SimBoardTest {};

// 229 = 5 controller-wide requests + 16 ports × 14 requests each.
TEST_F(InitAsicTest, OneAsicTakes229RequestsInOrder) {
    Load(RackJson(R"([{"devID": "0x43"}])"));
    NameBoard(&gBoard, 0, 0);
    Captured out = Capture([&] { InitAsic(fd, &gBoard); });
    std::vector<SimTraceLine> trace = SimTrace();
    ASSERT_EQ(trace.size(), 229u);
    ExpectInitAsicSequence(trace, 0, 0, 16);
    // Every request succeeds and, with debug off, nothing is printed.
    for (const SimTraceLine& line : trace) EXPECT_EQ(line.result, 0) << line.text;
    EXPECT_EQ(out.out + out.err, "");
}

TEST_F(InitAsicTest, TwoAsicsTake453RequestsInOrder) {
    Load(RackJson(R"([{"devID": "0x43"}, {"devID": "0x61"}])"));
    // Controller 1 is the two-ASIC board, so its sequence covers 32 ports: 5 + 32 × 14 = 453.
    NameBoard(&gBoard, 1, 1);
    InitAsic(fd, &gBoard);
    std::vector<SimTraceLine> trace = SimTrace();
    ASSERT_EQ(trace.size(), 453u);
    ExpectInitAsicSequence(trace, 0, 1, 32);
}

TEST_F(InitAsicTest, OutputsStartDtrAndRtsOff) {
    // With a loopback plug, driving both outputs off leaves every input off.
    Load(RackJson(R"([{"devID": "0x43", "plug": "DB25"}])"));
    NameBoard(&gBoard, 0, 0);
    // The modem word is set on port 3 before InitAsic so that a plain read of zero afterwards
    // shows that InitAsic cleared it.
    int word = 0x06;
    SetMdmsig(fd, 3, &word, &gBoard);
    InitAsic(fd, &gBoard);
    word = -1;
    GetMdmsig(fd, 3, &word, &gBoard);
    EXPECT_EQ(word, 0);
}

TEST_F(InitAsicTest, ControllerWideRequestsCarryOnlyTheController) {
    Load(RackJson(R"([{"devID": "0x43"}])"));
    NameBoard(&gBoard, 0, 0);
    InitAsic(fd, &gBoard);
    std::vector<SimTraceLine> trace = SimTrace();
    ASSERT_GE(trace.size(), 5u);
    // For the first five, controller-wide requests, only the controller address at byte 52 may be
    // set; byte 4 and bytes 16 to 48 must be zero.
    const uint32_t address = ControllerAddress(&gBoard);
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(trace[i].text);
        std::vector<uint8_t> raw = RawBytes(trace[i]);
        ASSERT_EQ(raw.size(), sizeof(PortRequest));
        EXPECT_EQ(WordAt(raw, 52), address);
        EXPECT_EQ(WordAt(raw, 4), 0u);
        for (size_t off = 16; off < 52; off += 4) EXPECT_EQ(WordAt(raw, off), 0u) << off;
    }
    // Activate and the flow-control set-up: port 0 and nothing else but the address.
    for (size_t i : {0u, 3u}) {
        std::vector<uint8_t> raw = RawBytes(trace[i]);
        EXPECT_EQ(WordAt(raw, 0), 0u);
        EXPECT_EQ(WordAt(raw, 12), 0u);
    }
    EXPECT_EQ(WordAt(RawBytes(trace[3]), 8), 0u);
    // The traced "code" of the flow-control set-up must be 0x3021 as the simulator records it.
    EXPECT_EQ(Extra(trace[3], "code"), 0x3021LL);
    EXPECT_EQ(WordAt(RawBytes(trace[4]), 0), 0u);  // prescale: port 0
}

TEST_F(InitAsicTest, FailingStepsDoNotStopTheSequence) {
    // Activation fails with its message; every interface-mode request fails.
    Load(RackJson(R"([{"devID": "0x43", "faults": [
        {"req": "ReqChannelCommand", "cmd": 35, "errno": "EIO"},
        {"req": "ReqSetIntfMode", "errno": "EIO"},
        {"req": "ReqSetBaudDivisor", "port": 4, "errno": "EIO"}]}])"));
    NameBoard(&gBoard, 0, 0);
    Captured out = Capture([&] { InitAsic(fd, &gBoard); });
    std::vector<SimTraceLine> trace = SimTrace();
    // Failures do not stop the sequence: all 229 requests are still sent in order.
    ASSERT_EQ(trace.size(), 229u);
    ExpectInitAsicSequence(trace, 0, 0, 16);
    // Only the activation failure prints an error; the failed interface-mode and rate requests are
    // silent.
    EXPECT_EQ(out.err, PerrorLine("Error:  Unable to activate desired controller."));
    EXPECT_EQ(out.out, "");
}

TEST_F(InitAsicTest, FailedModemReadsSkipOnlyTheirWrites) {
    Load(RackJson(R"([{"devID": "0x43", "faults": [{"req": "ReqGetMdmsig", "errno": "EIO"}]}])"));
    NameBoard(&gBoard, 0, 0);
    InitAsic(fd, &gBoard);
    std::vector<SimTraceLine> trace = SimTrace();
    // Each failed read skips the write that would follow it: 2 per port × 16 ports = 32 fewer
    // requests, and the last port's flushes are still sent.
    EXPECT_EQ(trace.size(), 229u - 32u);
    int sets = 0;
    for (const SimTraceLine& line : trace) sets += line.req == "ReqSetMdmsig";
    EXPECT_EQ(sets, 0);
    EXPECT_EQ(trace.back().req, "ReqChannelCommand");
    EXPECT_EQ(trace.back().port, 15);
    EXPECT_EQ(trace.back().cmd, 1);
}

TEST_F(InitAsicTest, ErrorTextsOfFailingStepsWithMessages) {
    Load(RackJson(R"([{"devID": "0x43", "faults": [
        {"req": "ReqInitFlowControl", "errno": "EIO"},
        {"req": "ReqSetFlowControl", "port": 2, "errno": "EIO"}]}])"));
    NameBoard(&gBoard, 0, 0);
    Captured out = Capture([&] { InitAsic(fd, &gBoard); });
    EXPECT_EQ(SimTrace().size(), 229u);
    // The controller-wide flow-control set-up and port 2's flow-control request each print the
    // same message.
    EXPECT_EQ(out.err, PerrorLine("Error:  Unable to set flow control") +
                           PerrorLine("Error:  Unable to set flow control"));
}

TEST_F(InitAsicTest, TidediagTraceMarksStartPortsAndDone) {
    Load(RackJson(R"([{"devID": "0x43"}])"));
    NameBoard(&gBoard, 0, 0);
    DebugMode = 1;
    Captured out = Capture([&] { InitAsic(fd, &gBoard); });
    // Debug mode is switched off before any check, so it is already reset when the non-diag builds
    // return early.
    DebugMode = 0;
    if (kProgram != Program::Diag) {
        EXPECT_EQ(out.err + out.out, "");
        return;
    }
    std::string perPort =
        "Entering SetIntfMode\nExiting  SetIntfMode\n"
        "Entering GetMdmsig\nExiting  GetMdmsig\nEntering SetMdmsig\nExiting  SetMdmsig\n"
        "Entering GetMdmsig\nExiting  GetMdmsig\nEntering SetMdmsig\nExiting  SetMdmsig\n"
        "Entering SetBaudRate\nEntering SetBaudDivisor\nExiting  SetBaudDivisor\nExiting  SetBaudRate\n"
        "Entering SetDataBits\nExiting  SetDataBits\nEntering SetStopBits\nExiting  SetStopBits\n"
        "Entering SetParity\nExiting  SetParity\nSetting flow control to - NONE \n"
        "Entering EnableTransmitter\nExiting  EnableTransmitter\n"
        "Entering EnableReceiveProcessor\nExiting  EnableReceiveProcessor\n"
        "Entering FlushRxFifo\nExiting  FlushRxFifo\nEntering FlushTxFifo\nExiting  FlushTxFifo\n";
    std::string expected =
        "InitAsic Start\n"
        "Entering DisableTransmitter\nExiting  DisableTransmitter\n"
        "Exiting  DisableReceiveProcessor\n"
        "Entering SetClockPrescale\nExiting  SetClockPrescale\n";
    for (int p = 0; p < 16; ++p) expected += "  port " + std::to_string(p) + "\n" + perPort;
    expected += "InitAsic Done\n";
    EXPECT_EQ(out.err, expected);
    EXPECT_EQ(out.out, "");
}

}  // namespace
