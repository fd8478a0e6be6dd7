// RunPortIoTasks against the simulated board: the groups of port threads,
// a thread that cannot be created, the card's first failure reason, and the
// abort in debug mode.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "card_types.h"
#include "port_threads.h"
#include "ports_sim_fixture.h"

namespace {

constexpr int kCard = 5;

const CardType& Row(const char* name) {
    for (const CardType& row : CardTypeTable)
        if (std::string(row.name) == name) return row;
    ADD_FAILURE() << "no card type " << name;
    return CardTypeTable[0];
}

// A card type of `ports` ports that runs the internal pass only: enough to
// see the threads, quick to run.
CardType InternalOnly(int ports) {
    CardType type{};
    type.ports = ports;
    type.deviceId = 0x41;
    type.secondAsic = ports > 16;
    snprintf(type.name, sizeof type.name, "internal only %d", ports);
    type.connector = 2;
    type.modes = 0;
    type.testType = CARD;
    type.isCard = 1;
    return type;
}

// Per port: the thread that served it and its first and last request times
// (the thread only to see that one thread served the port).
struct PortRun {
    long tid = 0;
    long long first = 0;
    long long last = 0;
};
std::map<int, PortRun> PortRuns(const std::vector<SimTraceLine>& trace) {
    std::map<int, PortRun> runs;
    for (const SimTraceLine& l : trace) {
        if (l.port < 0 || l.ctl != 0) continue;
        auto [it, fresh] = runs.try_emplace(l.port);
        if (fresh) {
            it->second.tid = l.tid;
            it->second.first = l.timeUs;
        }
        EXPECT_EQ(it->second.tid, l.tid) << "port " << l.port << " served by one thread";
        it->second.last = l.timeUs;
    }
    return runs;
}

class PortThreadsTest : public PortSimTest {
protected:
    void Rack(int devId, const std::string& portsAndFaults = "", const std::string& top = "") {
        LoadRack(OneBoardRack(devId, "\"DB9\"", portsAndFaults, top));
    }
};

struct OrderCase {
    int ports;
    std::vector<std::vector<int>> groups;
};

const OrderCase kOrderCases[] = {
    {4, {{0}, {1}, {2}, {3}}},
    {8, {{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}}},
    {16, {{0, 8}, {1, 9}, {2, 10}, {3, 11}, {4, 12}, {5, 13}, {6, 14}, {7, 15}}},
    {32,
     {{0, 8, 16, 24}, {1, 9, 17, 25}, {2, 10, 18, 26}, {3, 11, 19, 27},
      {4, 12, 20, 28}, {5, 13, 21, 29}, {6, 14, 22, 30}, {7, 15, 23, 31}}},
};

std::vector<int> Flatten(const std::vector<std::vector<int>>& groups) {
    std::vector<int> all;
    for (const auto& g : groups) all.insert(all.end(), g.begin(), g.end());
    return all;
}

TEST_F(PortThreadsTest, StartsGroupsOfPortsEightApartAndJoinsEachBeforeTheNext) {
    for (const OrderCase& c : kOrderCases) {
        SCOPED_TRACE(c.ports);
        const CardType type = InternalOnly(c.ports);
        Rack(0x41);
        testing::internal::CaptureStdout();
        EXPECT_EQ(RunPortIoTasks(DeviceFd, Card(), &type), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_TRUE(LoggedFailures().empty());
        EXPECT_EQ(ActiveCount.load(), 0);

        const std::map<int, PortRun> runs = PortRuns(SimTrace());
        ASSERT_EQ(runs.size(), static_cast<size_t>(c.ports)) << "every port tested, no other";

        // Which ports ran together: in the order of their first requests,
        // group after group (the order within a group is the host's to choose).
        std::vector<int> byFirst;
        for (const auto& [port, run] : runs) byFirst.push_back(port);
        std::sort(byFirst.begin(), byFirst.end(),
                  [&](int a, int b) { return runs.at(a).first < runs.at(b).first; });
        size_t at = 0;
        for (const auto& g : c.groups) {
            std::set<int> together(byFirst.begin() + static_cast<long>(at),
                                   byFirst.begin() + static_cast<long>(at + g.size()));
            EXPECT_EQ(together, std::set<int>(g.begin(), g.end()));
            at += g.size();
        }

        // A group starts only once the previous one has ended: all its
        // requests come after every request of the group before.
        for (size_t g = 1; g < c.groups.size(); ++g) {
            long long previousEnd = 0;
            for (int p : c.groups[g - 1]) previousEnd = std::max(previousEnd, runs.at(p).last);
            for (int p : c.groups[g]) EXPECT_GT(runs.at(p).first, previousEnd) << "group " << g;
        }
    }
}

TEST_F(PortThreadsTest, StartsTheThreadsOfEachGroupInPortOrder) {
    // The order in which the card starts its port threads, read from what it
    // prints: when the k-th thread creation fails, the card names the port it
    // was for. In debug mode after an abort every started thread ends at once,
    // so each run takes only the pauses between the starts.
    SimSpeedScope fast(20);
    for (const OrderCase& c : kOrderCases) {
        SCOPED_TRACE(c.ports);
        const CardType type = InternalOnly(c.ports);
        std::vector<int> started;
        for (int attempt = 1; attempt <= c.ports; ++attempt) {
            Rack(0x41, "", "\"threadCreateFailAt\": " + std::to_string(attempt));
            DebugMode = 1;
            AbortFlag.store(1);
            testing::internal::CaptureStdout();
            EXPECT_EQ(RunPortIoTasks(DeviceFd, Card(), &type), 0);
            const std::string out = testing::internal::GetCapturedStdout();
            DebugMode = 0;
            int port = -1;
            int controller = -1;
            ASSERT_EQ(sscanf(out.c_str(), " ERROR: Unable to create port IO thread %d for controller %d", &port,
                             &controller),
                      2)
                << "attempt " << attempt << ": " << out;
            EXPECT_EQ(controller, 1);
            started.push_back(port);
        }
        EXPECT_EQ(started, Flatten(c.groups));
    }
}

TEST_F(PortThreadsTest, WaitsTwentyFiveMillisecondsAfterEachThreadStart) {
    // In debug mode after an abort every port thread ends at once, so the card
    // takes just the pauses between the starts; a start that fails pauses too.
    struct Case {
        int ports;
        int failAt;
    };
    const Case cases[] = {{4, 0}, {8, 3}, {16, 0}, {32, 0}};
    // On a slow clock, so that the cost of creating and joining threads on a
    // busy host adds little virtual time: the upper bound leaves each start
    // 50 ms of host time beyond its pause.
    SimSpeedScope slow(0.25);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ports);
        const CardType type = InternalOnly(c.ports);
        Rack(0x41, "", "\"threadCreateFailAt\": " + std::to_string(c.failAt));
        DebugMode = 1;
        AbortFlag.store(1);
        struct timeval start, end;
        gettimeofday(&start, nullptr);
        testing::internal::CaptureStdout();
        EXPECT_EQ(RunPortIoTasks(DeviceFd, Card(), &type), 0);
        testing::internal::GetCapturedStdout();
        gettimeofday(&end, nullptr);
        DebugMode = 0;

        const double seconds = ElapsedSeconds(&end, &start);
        EXPECT_GE(seconds, c.ports * 0.025);
        EXPECT_LT(seconds, c.ports * 0.025 * 1.5) << "one pause per start, no more";
        EXPECT_EQ(ActiveCount.load(), c.ports - (c.failAt ? 1 : 0)) << "each started thread counted itself";
        EXPECT_TRUE(SimTrace().empty());
    }
}

TEST_F(PortThreadsTest, PortThreadThatCannotBeCreatedIsReportedAndTheOthersRun) {
    // Port 5 is the sixth thread of an 8-port card.
    const CardType type = InternalOnly(8);
    Rack(0x45, "", "\"threadCreateFailAt\": 6");
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunPortIoTasks(DeviceFd, Card(), &type), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " ERROR: Unable to create port IO thread 5 for controller 1\n");
    const std::map<int, PortRun> runs = PortRuns(SimTrace());
    std::set<int> tested;
    for (const auto& [port, run] : runs) tested.insert(port);
    EXPECT_EQ(tested, (std::set<int>{0, 1, 2, 3, 4, 6, 7}));
    EXPECT_EQ(ActiveCount.load(), 0) << "every started thread was joined";
    EXPECT_TRUE(LoggedFailures().empty());
    EXPECT_EQ(Result().status, -1) << "a card with an untested port does not pass";
    EXPECT_STREQ(Result().failureText, "IO Transfer Test Failed");
    EXPECT_EQ(Result().cardNumber, kCard);
}

struct FirstReasonCase {
    const char* name;
    const char* ports;
    const char* reason;
};

TEST_F(PortThreadsTest, CardKeepsTheReasonOfItsFirstFailingPort) {
    // A 4-port card tests its ports one after another.
    const CardType& quad = Row("7310240 Hal quad (4P) RJ45");
    const FirstReasonCase cases[] = {
        {"modem control first", R"("ports": {"0": {"plug": "RJ45", "stuck": {"DSR": 0}}, "1": {"plug": "none"}})",
         "Modem Control Test Failed. "},
        {"loopback first", R"("ports": {"0": {"plug": "none"}, "1": {"plug": "RJ45", "stuck": {"DSR": 0}}})",
         "IO Transfer Test Failed"},
    };
    for (const FirstReasonCase& c : cases) {
        SCOPED_TRACE(c.name);
        LoadRack(OneBoardRack(quad.deviceId, "\"RJ45\"", c.ports));
        testing::internal::CaptureStdout();
        EXPECT_EQ(RunPortIoTasks(DeviceFd, Card(), &quad), 0);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(Result().status, -1);
        EXPECT_STREQ(Result().failureText, c.reason);
        EXPECT_STREQ(Result().typeName, quad.name);
        EXPECT_EQ(Result().cardNumber, kCard);

        int modem = 0;
        int timeouts = 0;
        for (const LoggedFailure& f : LoggedFailures()) {
            if (f.test == "MODEM CTRL") ++modem;
            if (f.message.rfind("loopback data timeout", 0) == 0) ++timeouts;
        }
        EXPECT_EQ(modem, 1);
        EXPECT_EQ(timeouts, 3);
        EXPECT_EQ(LoggedFailures().size(), 4u);
        EXPECT_EQ(ActiveCount.load(), 0);
    }
}

TEST_F(PortThreadsTest, InDebugModeTheFirstFailingPortStopsEveryOtherPortThread) {
    // Port 0 fails its internal pass at once; port 8 runs beside it.
    const CardType& sixteen = Row("7310114 Zep 16 port ext I/F");
    LoadRack(OneBoardRack(sixteen.deviceId, "\"DB9\"",
                          R"("faults": [{"req": "ReqReadData", "port": 0, "nth": 1, "set": {"count": 100}}])"));
    DebugMode = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunPortIoTasks(DeviceFd, Card(), &sixteen), 0);
    testing::internal::GetCapturedStdout();
    DebugMode = 0;

    EXPECT_EQ(LoggedFailures(),
              (std::vector<LoggedFailure>{{kCard, 1, "PORT I/O", "Read data failed in mode INTRN"}}));
    EXPECT_EQ(AbortFlag.load(), 1);
    EXPECT_STREQ(Result().failureText, "IO Transfer Test Failed");
    // Port 0 gave its count back; port 8 and the fourteen later threads ended
    // at a check and left theirs for the cycle to clear.
    EXPECT_EQ(ActiveCount.load(), 15);
    const std::map<int, PortRun> runs = PortRuns(SimTrace());
    std::set<int> tested;
    for (const auto& [port, run] : runs) tested.insert(port);
    EXPECT_EQ(tested, (std::set<int>{0, 8})) << "later groups end before their first request";
}

TEST_F(PortThreadsTest, OutsideDebugModeAFailingPortStopsNothing) {
    const CardType sixteen = InternalOnly(16);
    LoadRack(OneBoardRack(0x43, "\"DB9\"",
                          R"("faults": [{"req": "ReqReadData", "port": 0, "nth": 1, "set": {"count": 100}}])"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunPortIoTasks(DeviceFd, Card(), &sixteen), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(LoggedFailures(),
              (std::vector<LoggedFailure>{{kCard, 1, "PORT I/O", "Read data failed in mode INTRN"}}));
    EXPECT_EQ(AbortFlag.load(), 0);
    EXPECT_EQ(ActiveCount.load(), 0);
    EXPECT_EQ(PortRuns(SimTrace()).size(), 16u);
}

TEST_F(PortThreadsTest, FourThreadsFailingAtOnceLogEveryFailureAndMarkTheCardOnce) {
    // Every port of a 32-port card without a plug: four threads at a time log
    // and mark together.
    const CardType& thirtyTwo = Row("7310107 Zep 32 port ext I/F");
    LoadRack(OneBoardRack(thirtyTwo.deviceId, "\"none\""));
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunPortIoTasks(DeviceFd, Card(), &thirtyTwo), 0);
    testing::internal::GetCapturedStdout();

    std::map<int, std::vector<std::string>> byPort;
    for (const LoggedFailure& f : LoggedFailures()) {
        EXPECT_EQ(f.card, kCard);
        EXPECT_EQ(f.test, "PORT I/O");
        byPort[f.port].push_back(f.message);
    }
    ASSERT_EQ(byPort.size(), 32u);
    for (const auto& [port, messages] : byPort) {
        EXPECT_EQ(messages, (std::vector<std::string>{"loopback data timeout in mode RS232",
                                                      "loopback data timeout in mode RS422",
                                                      "loopback data timeout in mode RS485"}))
            << "port " << port;
    }
    EXPECT_STREQ(Result().failureText, "IO Transfer Test Failed");
    EXPECT_EQ(ActiveCount.load(), 0);
    EXPECT_EQ(AbortFlag.load(), 0);
}

}  // namespace
