// One port thread (portIoTask) against the simulated board: the internal pass,
// the pass of each RS mode of the card type, the modem control test in the
// RS232 pass, the records of each failure and the card's failed mark.
#include <gtest/gtest.h>

#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "card_types.h"
#include "port_loopback.h"
#include "port_threads.h"
#include "ports_sim_fixture.h"

namespace {

// Port index 2 on the board. Rack puts the plug under the JSON key "2", and failure records carry
// the one-based number kPort + 1, which is 3.
constexpr int kPort = 2;
// Card number that every failure record and the card's result must carry for the rack that Rack
// loads.
constexpr int kCard = 5;

// Looks up a card type by its exact name. If no name matches, it adds a test failure and returns
// the first row, so the caller still gets a usable reference.
const CardType& Row(const char* name) {
    for (const CardType& row : CardTypeTable)
        if (std::string(row.name) == name) return row;
    ADD_FAILURE() << "no card type " << name;
    return CardTypeTable[0];
}
// Three rows of the card table. Their set-interface-mode sequences differ: the RS422-only type
// gives {1, 2} and the all-modes type gives {1, 1, 2, 5}, as the modes test below expects.
const CardType& AllModesDb9() { return Row("7310100 Zep OCTA (8P)"); }
const CardType& Rs422OnlyDb9() { return Row("7310191 Hal octa (8P) SMPTE"); }
const CardType& Rj11Octa() { return Row("7310247 Hal octa (8P) RJ11"); }

class PortTaskTest : public PortSimTest {
protected:
    // One board of `type` whose port 2 carries `plug` (with extra port keys),
    // and controller faults.
    void Rack(const CardType& type, const std::string& plug, const std::string& portExtra = "",
              const std::string& faults = "") {
        // Only port 2 gets the given plug and port keys; every other port keeps the DB9 plug that
        // OneBoardRack applies board-wide.
        std::string extra = "\"ports\": {\"2\": {\"plug\": " + plug;
        if (!portExtra.empty()) extra += ", " + portExtra;
        extra += "}}";
        if (!faults.empty()) extra += ", \"faults\": [" + faults + "]";
        // The device ID comes from the card type, so pciFind enumerates a board of that type as
        // controller 0.
        LoadRack(OneBoardRack(type.deviceId, "\"DB9\"", extra));
    }
    // Runs the port thread to its end; returns false when it ended early.
    bool RunPort(const CardType& type) {
        // arg lives on this stack frame. This is safe only because RunOnThread joins the thread
        // before it returns.
        TaskArg arg{DeviceFd, kPort, &type, Card()};
        // The result is false when portIoTask leaves the thread without returning, as it does when
        // it sees an abort in debug mode.
        return RunOnThread([&] { portIoTask(&arg); });
    }
    // The trace is filtered to kPort, so requests for other ports can neither open nor fill a
    // Pass.
    std::vector<SimTraceLine> Trace() { return PortRequests(SimTrace(), kPort); }
    // Collects the value of each request of one kind, in trace order. For example, two
    // baud-divisor requests give {0, 7}.
    static std::vector<long long> Values(const std::vector<SimTraceLine>& trace, const std::string& req) {
        std::vector<long long> out;
        for (const SimTraceLine& l : trace)
            if (l.req == req) out.push_back(l.value);
        return out;
    }
    static LoggedFailure Io(const std::string& message) { return {kCard, kPort + 1, "PORT I/O", message}; }
    static LoggedFailure Modem(const std::string& message) {
        return {kCard, kPort + 1, "MODEM CTRL", message};
    }
};

// The trace split into the passes, each beginning at a set-interface-mode request.
struct Pass {
    // The value of the ReqSetIntfMode request that opened this pass.
    long long mode;
    // Counts only normal writes (priority 0); priority-byte writes are left out.
    int blockWrites = 0;
    int modemRequests = 0;
};
std::vector<Pass> Passes(const std::vector<SimTraceLine>& trace) {
    std::vector<Pass> passes;
    for (const SimTraceLine& l : trace) {
        if (l.req == "ReqSetIntfMode") passes.push_back({l.value});
        // Requests issued before the first set-interface-mode belong to no pass and are skipped.
        if (passes.empty()) continue;
        if (l.req == "ReqWriteData" && ExtraInt(l, "priority") == 0) ++passes.back().blockWrites;
        if (l.req == "ReqGetMdmsig" || l.req == "ReqSetMdmsig") ++passes.back().modemRequests;
    }
    return passes;
}

TEST_F(PortTaskTest, CleanPortPassesEveryModeSilentlyAndEndsAt115200InTheLastMode) {
    Rack(AllModesDb9(), "\"DB9\"");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(RunPort(AllModesDb9()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(LoggedFailures().empty());
    EXPECT_EQ(Result().status, 0);
    EXPECT_EQ(ActiveCount.load(), 0);
    EXPECT_EQ(AbortFlag.load(), 0);

    const auto trace = Trace();
    // The divisor is set twice: 0 first, and 7 last, which is the value the test name ties to
    // 115200.
    EXPECT_EQ(Values(trace, "ReqSetBaudDivisor"), (std::vector<long long>{0, 7}));
    // Internal loopback is switched on once for the internal pass and off once after it.
    EXPECT_EQ(Values(trace, "ReqSetInternalLoopback"), (std::vector<long long>{1, 0}));
    int mdm = 0;
    // Modem signals are read back after the thread has ended, to see the state the thread left
    // behind.
    ASSERT_EQ(GetMdmsig(DeviceFd, kPort, &mdm, Card()), 0);
    EXPECT_EQ(mdm & 0x06, 0x06) << "DTR and RTS stay active";
}

struct ModesCase {
    const char* name;
    // Stored as a function pointer because each row is found at run time by name lookup.
    const CardType& (*type)();
    std::vector<long long> modes;     // interface mode of each pass, the internal one first
    std::vector<bool> modemTest;      // modem requests in that pass
};

TEST_F(PortTaskTest, RunsTheInternalPassThenEachModeOfTheCardType) {
    // The first mode is the internal pass. In the all-modes case, the internal pass and the next
    // pass both use mode 1, and only that second pass issues modem requests.
    const ModesCase cases[] = {
        {"RS422 only", Rs422OnlyDb9, {1, 2}, {false, false}},
        {"all three modes", AllModesDb9, {1, 1, 2, 5}, {false, true, false, false}},
    };
    for (const ModesCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rack(c.type(), "\"DB9\"");
        EXPECT_TRUE(RunPort(c.type()));
        EXPECT_TRUE(LoggedFailures().empty());
        const std::vector<Pass> passes = Passes(Trace());
        ASSERT_EQ(passes.size(), c.modes.size());
        for (size_t i = 0; i < passes.size(); ++i) {
            EXPECT_EQ(passes[i].mode, c.modes[i]) << "pass " << i;
            // The internal pass writes 96 normal blocks; each external pass writes 8.
            EXPECT_EQ(passes[i].blockWrites, i == 0 ? 96 : 8) << "pass " << i;
            EXPECT_EQ(passes[i].modemRequests > 0, c.modemTest[i]) << "pass " << i;
        }
    }
}

TEST_F(PortTaskTest, RefusedInterfaceModeIsLoggedAndTheOtherPassesStillRun) {
    // The port thread's set-interface-mode requests: 1 internal pass, 2 RS232,
    // 3 RS422, 4 RS485; the controller set-up issues some before them.
    Rack(AllModesDb9(), "\"DB9\"");
    // The first Rack only measures how many set-interface-mode requests setup issues for this
    // port. Adding 3 picks the RS422 pass: if setup issued 2, the fault hits the 5th request.
    const int rs422 = SetupRequests("ReqSetIntfMode", kPort) + 3;
    Rack(AllModesDb9(), "\"DB9\"", "",
         R"({"req": "ReqSetIntfMode", "port": 2, "nth": )" + std::to_string(rs422) + R"(, "errno": "EIO"})");
    EXPECT_TRUE(RunPort(AllModesDb9()));
    EXPECT_EQ(LoggedFailures(), std::vector<LoggedFailure>{Io("Unable to set RS422 interface mode.")});
    const std::vector<Pass> passes = Passes(Trace());
    ASSERT_EQ(passes.size(), 4u);
    EXPECT_EQ(passes[2].mode, 2);
    // The RS422 pass starts but writes no blocks after the refusal; the RS485 pass still writes
    // its 8.
    EXPECT_EQ(passes[2].blockWrites, 0);
    EXPECT_EQ(passes[3].mode, 5);
    EXPECT_EQ(passes[3].blockWrites, 8);
    EXPECT_EQ(Result().status, -1);
    EXPECT_STREQ(Result().failureText, "IO Transfer Test Failed");
    EXPECT_EQ(ActiveCount.load(), 0);
}

TEST_F(PortTaskTest, NoDataBackTimesOutOncePerPassAndSkipsTheModemTest) {
    // With no plug on port 2, nothing comes back on any external pass.
    Rack(AllModesDb9(), "\"none\"");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(RunPort(AllModesDb9()));
    const std::string out = testing::internal::GetCapturedStdout();
    // The internal pass loops inside the chip, so it succeeds and logs nothing. Only the three
    // plug modes time out.
    EXPECT_EQ(LoggedFailures(), (std::vector<LoggedFailure>{Io("loopback data timeout in mode RS232"),
                                                             Io("loopback data timeout in mode RS422"),
                                                             Io("loopback data timeout in mode RS485")}));
    std::vector<TimeoutLine> lines;
    EXPECT_TRUE(ParseTimeoutLines(out, &lines)) << out;
    EXPECT_EQ(lines.size(), 3u) << out;
    // Each time-out line prints the same limit, the one the loopback test waits for a block.
    for (const TimeoutLine& l : lines) EXPECT_EQ(l.max, "0.144444");
    // After a time-out, the RS232 pass skips its modem control test entirely.
    for (const Pass& p : Passes(Trace())) EXPECT_EQ(p.modemRequests, 0);
    EXPECT_STREQ(Result().failureText, "IO Transfer Test Failed");
}

TEST_F(PortTaskTest, WrongFirstByteThroughThePlugReportsLocationZeroInEveryMode) {
    // Every byte through the plug is damaged, so the very first compared byte differs and the
    // reported location is 0.
    Rack(AllModesDb9(), R"({"type": "DB9", "corrupt": 1.0})");
    EXPECT_TRUE(RunPort(AllModesDb9()));
    const std::vector<LoggedFailure> logged = LoggedFailures();
    ASSERT_EQ(logged.size(), 3u) << "the internal pass does not go through the plug";
    const char* modes[] = {"RS232", "RS422", "RS485"};
    for (int i = 0; i < 3; ++i) {
        CompareFail f;
        EXPECT_TRUE(ParseCompareFail(logged[i].message, &f)) << logged[i].message;
        EXPECT_EQ(f.location, 0);
        EXPECT_EQ(f.mode, modes[i]);
    }
}

TEST_F(PortTaskTest, FailureOfTheInternalPassAloneGivesOneIntrnRecord) {
    // Only the first read of port 2, which belongs to the internal pass, comes back short with
    // count 100.
    Rack(AllModesDb9(), "\"DB9\"", "", R"({"req": "ReqReadData", "port": 2, "nth": 1, "set": {"count": 100}})");
    EXPECT_TRUE(RunPort(AllModesDb9()));
    EXPECT_EQ(LoggedFailures(), std::vector<LoggedFailure>{Io("Read data failed in mode INTRN")});
    EXPECT_EQ(Result().status, -1);
    EXPECT_STREQ(Result().failureText, "IO Transfer Test Failed");
    // Besides the reason, the failing card's result records its type name, card number and
    // controller index.
    EXPECT_STREQ(Result().typeName, AllModesDb9().name);
    EXPECT_EQ(Result().cardNumber, kCard);
    EXPECT_EQ(Result().controllerIndex, 0);

    // The internal pass still ends at 115200 baud with the loop off, and every
    // external pass runs.
    const auto trace = Trace();
    EXPECT_EQ(Values(trace, "ReqSetBaudDivisor"), (std::vector<long long>{0, 7}));
    EXPECT_EQ(Values(trace, "ReqSetInternalLoopback"), (std::vector<long long>{1, 0}));
    const std::vector<Pass> passes = Passes(trace);
    ASSERT_EQ(passes.size(), 4u);
    // Passes 1 to 3 each still write their 8 blocks after the internal pass has failed.
    for (size_t i = 1; i < passes.size(); ++i) EXPECT_EQ(passes[i].blockWrites, 8);
}

TEST_F(PortTaskTest, Rj11CardWhoseCtsDoesNotFollowDtrFailsItsModemControl) {
    Rack(Rj11Octa(), "\"RJ11\"", R"("stuck": {"CTS": 0})");
    EXPECT_TRUE(RunPort(Rj11Octa()));
    EXPECT_EQ(LoggedFailures(), std::vector<LoggedFailure>{Modem("DTR(active)->CTS failed")});
    EXPECT_STREQ(Result().failureText, "Modem Control Test Failed. ");

    // The RS232 pass ends with the RTS changes: no signal is read after them.
    const auto trace = Trace();
    // Finds the last modem-signal set of the run.
    size_t lastSet = 0;
    for (size_t i = 0; i < trace.size(); ++i)
        if (trace[i].req == "ReqSetMdmsig") lastSet = i;
    ASSERT_GT(lastSet, 0u);
    // The last set leaves bit 0x04 on, which lies inside the 0x06 mask that the clean-port test
    // reads as DTR and RTS.
    EXPECT_EQ(trace[lastSet].value & 0x04, 0x04);
    ASSERT_LT(lastSet + 1, trace.size());
    // The RS422 pass (value 2) starts straight after that set, with no modem read in between.
    EXPECT_EQ(trace[lastSet + 1].req, "ReqSetIntfMode");
    EXPECT_EQ(trace[lastSet + 1].value, 2);
}

TEST_F(PortTaskTest, StartsNothingWhenAnotherPortAlreadyAbortedInDebugMode) {
    Rack(AllModesDb9(), "\"DB9\"");
    DebugMode = 1;
    // Simulates another port having already aborted before this thread starts.
    AbortFlag.store(1);
    EXPECT_FALSE(RunPort(AllModesDb9()));
    DebugMode = 0;
    EXPECT_TRUE(Trace().empty());
    // The thread counted itself at start and exited without giving the count back.
    EXPECT_EQ(ActiveCount.load(), 1) << "the count stays behind for the cycle to clear";
    EXPECT_TRUE(LoggedFailures().empty());
}

TEST_F(PortTaskTest, AbortFlagIsIgnoredOutsideDebugMode) {
    Rack(Rs422OnlyDb9(), "\"DB9\"");
    // Outside debug mode, both passes run even though the flag is raised, and the count returns to
    // zero.
    AbortFlag.store(1);
    EXPECT_TRUE(RunPort(Rs422OnlyDb9()));
    EXPECT_EQ(Passes(Trace()).size(), 2u);
    EXPECT_EQ(ActiveCount.load(), 0);
}

TEST_F(PortTaskTest, FailingPortRaisesTheAbortFlagOnlyInDebugMode) {
    // Each round reloads the rack. LoadRack also clears AbortFlag and ActiveCount, so the second
    // round starts clean.
    for (int debug : {0, 1}) {
        SCOPED_TRACE(debug);
        Rack(Rs422OnlyDb9(), "\"none\"");
        DebugMode = debug;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(RunPort(Rs422OnlyDb9()));
        testing::internal::GetCapturedStdout();
        DebugMode = 0;
        // The flag ends equal to the debug setting: raised only when debug is 1.
        EXPECT_EQ(AbortFlag.load(), debug);
        EXPECT_EQ(ActiveCount.load(), 0);
        EXPECT_EQ(LoggedFailures(), std::vector<LoggedFailure>{Io("loopback data timeout in mode RS422")});
    }
}

TEST_F(PortTaskTest, LoopbackTestEndsTheThreadWhileItWaitsOnceAnotherPortAborted) {
    Rack(Rs422OnlyDb9(), "\"none\"");
    // portLoopbackDataTest is called directly here, without the port thread's mode setup, so RS422
    // is set by hand.
    ASSERT_EQ(SetIntfMode(DeviceFd, kPort, IntfMode::RS422, Card()), 0);
    DebugMode = 1;
    // The abort must come while the block still waits (0.144 s of virtual
    // time): on a slow clock a busy host cannot delay the setter past that.
    SimSpeedScope slow(0.25);
    // Written by the setter thread and read only after pthread_join.
    struct timeval abortAt {};
    pthread_t setter;
    // Raises the abort flag once the port thread waits for its first block,
    // then notes the time: every poll after that time sees the flag.
    auto raise = [](void* p) -> void* {
        // Polls the trace every 1 ms, up to 1000 times, for the first FIFO-count request. If none
        // appears, it raises the abort anyway.
        for (int i = 0; i < 1000; ++i) {
            if (!PortRequests(SimTrace(), kPort, "ReqGetFifoCnt").empty()) break;
            usleep(1000);
        }
        // The flag and the timestamp are set together under TestLock.
        pthread_mutex_lock(&TestLock);
        AbortFlag.store(1);
        gettimeofday(static_cast<struct timeval*>(p), nullptr);
        pthread_mutex_unlock(&TestLock);
        return nullptr;
    };
    // Clearing the trace first means requests from SetIntfMode cannot satisfy the setter's wait
    // early.
    SimTraceClear(false);
    ASSERT_EQ(pthread_create(&setter, nullptr, raise, &abortAt), 0);
    const bool returned = RunOnThread([&] {
        portLoopbackDataTest(DeviceFd, Card(), kPort, 115200, kShortPatternList, "RS422");
    });
    pthread_join(setter, nullptr);
    DebugMode = 0;

    EXPECT_FALSE(returned) << "the thread ended inside the test";
    EXPECT_TRUE(LoggedFailures().empty()) << "no time-out: it ended before the block's limit";
    const auto polls = PortRequests(SimTrace(), kPort, "ReqGetFifoCnt");
    const long long abortUs = abortAt.tv_sec * 1000000LL + abortAt.tv_usec;
    int before = 0;
    int after = 0;
    for (const SimTraceLine& poll : polls) {
        // A poll timed exactly at the abort counts as neither before nor after.
        if (poll.timeUs < abortUs) ++before;
        if (poll.timeUs > abortUs) ++after;
    }
    EXPECT_GE(before, 1) << "it was polling when the abort came";
    EXPECT_LE(after, 1) << "it ends at the first check after the abort, within one poll";
    // One block was written and none was read: the thread ended while still waiting for its first
    // block.
    EXPECT_EQ(PortRequests(SimTrace(), kPort, "ReqWriteData").size(), 1u);
    EXPECT_TRUE(PortRequests(SimTrace(), kPort, "ReqReadData").empty());
}

}  // namespace
