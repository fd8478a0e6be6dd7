// Port threads of one and of two cards failing at the same time: every record
// reaches the failure log whole, each card keeps one reason, the counters
// return to zero and the abort flag is shared safely. The checks here hold
// however slowly the threads run (this binary also runs under valgrind's
// thread checker), so they count and classify records instead of expecting
// one exact list.
#include <gtest/gtest.h>
#include <pthread.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "card_types.h"
#include "port_threads.h"
#include "ports_sim_fixture.h"

namespace {

const CardType& Row(const char* name) {
    for (const CardType& row : CardTypeTable)
        if (std::string(row.name) == name) return row;
    ADD_FAILURE() << "no card type " << name;
    return CardTypeTable[0];
}
const CardType& ThirtyTwoPorts() { return Row("7310107 Zep 32 port ext I/F"); }

// Every block read of the board comes back short: each port fails its
// internal pass at the first block, which keeps these runs short.
constexpr const char* kShortReads = R"("faults": [{"req": "ReqReadData", "set": {"count": 100}}])";

bool IsPortFailure(const std::string& message) {
    CompareFail f;
    return message.rfind("loopback data timeout in mode ", 0) == 0 ||
           message.rfind("Read data failed in mode ", 0) == 0 || ParseCompareFail(message, &f);
}

class PortRaceTest : public PortSimTest {
protected:
    // Records per port of one card; every record must be a whole port failure.
    std::map<int, int> RecordsByPort(int card) {
        std::map<int, int> byPort;
        for (const LoggedFailure& f : LoggedFailures()) {
            if (f.card != card) continue;
            EXPECT_EQ(f.test, "PORT I/O");
            EXPECT_TRUE(IsPortFailure(f.message)) << f.message;
            EXPECT_GE(f.port, 1);
            EXPECT_LE(f.port, 32);
            ++byPort[f.port];
        }
        return byPort;
    }
};

TEST_F(PortRaceTest, FourUnpluggedPortsAtATimeLogEveryPassAndMarkTheCardOnce) {
    LoadRack(OneBoardRack(0x41, "\"none\"", kShortReads));
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunPortIoTasks(DeviceFd, Card(), &ThirtyTwoPorts()), 0);
    testing::internal::GetCapturedStdout();

    const std::map<int, int> byPort = RecordsByPort(5);
    EXPECT_EQ(byPort.size(), 32u);
    // The internal pass and one pass per RS mode.
    for (const auto& [port, records] : byPort) EXPECT_EQ(records, 4) << "port " << port;
    EXPECT_EQ(Result().status, -1);
    EXPECT_STREQ(Result().failureText, "IO Transfer Test Failed");
    EXPECT_EQ(Result().cardNumber, 5);
    EXPECT_EQ(ActiveCount.load(), 0);
    EXPECT_EQ(AbortFlag.load(), 0);
}

TEST_F(PortRaceTest, FirstFailingGroupRaisesTheAbortAndEveryLaterThreadEndsAtStart) {
    LoadRack(OneBoardRack(0x41, "\"none\"", kShortReads));
    DebugMode = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunPortIoTasks(DeviceFd, Card(), &ThirtyTwoPorts()), 0);
    testing::internal::GetCapturedStdout();
    DebugMode = 0;

    EXPECT_EQ(AbortFlag.load(), 1);
    EXPECT_STREQ(Result().failureText, "IO Transfer Test Failed");
    // Only the first group (ports 0, 8, 16, 24) ever ran a pass.
    for (const auto& [port, records] : RecordsByPort(5))
        EXPECT_TRUE(port == 1 || port == 9 || port == 17 || port == 25) << "port " << port;
    std::set<int> touched;
    for (const SimTraceLine& l : SimTrace())
        if (l.port >= 0) touched.insert(l.port);
    for (int port : touched) EXPECT_EQ(port % 8, 0) << "port " << port;
    // The 28 later threads and any first-group thread that stopped at a check
    // keep their count; at least the thread that raised the abort gave its back.
    EXPECT_GE(ActiveCount.load(), 28);
    EXPECT_LE(ActiveCount.load(), 31);
}

struct CardRun {
    Controller* controller;
    const CardType* type;
};

TEST_F(PortRaceTest, TwoCardsTestedAtOnceShareTheLogAndKeepTheirOwnResults) {
    LoadRack(std::string(R"({"freshState": true, "controllers": [
        {"devID": 67, "physical_slot": 2, "plug": "none", )") + kShortReads + R"(},
        {"devID": 67, "physical_slot": 6, "plug": "none", )" + kShortReads + "}]}");
    // pciFind sets up controller 0 only; the card threads reset and initialise each board.
    ASSERT_EQ(GlobalReset(DeviceFd, &Controllers[1]), 0);
    InitAsic(DeviceFd, &Controllers[1]);
    const CardType sixteen = [] {
        CardType t = Row("7310114 Zep 16 port ext I/F");
        t.modes = 2;  // one pass through the plug
        return t;
    }();

    CardRun runs[2] = {{&Controllers[0], &sixteen}, {&Controllers[1], &sixteen}};
    pthread_t threads[2];
    auto body = [](void* p) -> void* {
        CardRun* run = static_cast<CardRun*>(p);
        RunPortIoTasks(DeviceFd, run->controller, run->type);
        return nullptr;
    };
    testing::internal::CaptureStdout();
    for (int i = 0; i < 2; ++i) ASSERT_EQ(pthread_create(&threads[i], nullptr, body, &runs[i]), 0);
    for (pthread_t t : threads) pthread_join(t, nullptr);
    testing::internal::GetCapturedStdout();

    for (int card : {3, 7}) {
        const std::map<int, int> byPort = RecordsByPort(card);
        EXPECT_EQ(byPort.size(), 16u) << "card " << card;
        for (const auto& [port, records] : byPort) EXPECT_EQ(records, 2) << "card " << card << " port " << port;
    }
    int otherCards = 0;
    for (const LoggedFailure& f : LoggedFailures()) otherCards += (f.card != 3 && f.card != 7);
    EXPECT_EQ(otherCards, 0);

    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(CardResults[i].status, -1) << i;
        EXPECT_STREQ(CardResults[i].failureText, "IO Transfer Test Failed") << i;
        EXPECT_EQ(CardResults[i].cardNumber, i == 0 ? 3 : 7);
        EXPECT_EQ(CardResults[i].controllerIndex, i);
    }
    EXPECT_EQ(ActiveCount.load(), 0);
}

}  // namespace
