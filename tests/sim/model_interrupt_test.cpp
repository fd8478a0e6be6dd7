// Interrupt events: the disable, enable and event-check sequence of the
// programs' interrupt tests.
#include "model_test_support.h"

namespace modeltest {
namespace {

class InterruptTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        LoadRack(R"({"controllers": [
            {"devID": 67, "plug": "DB9", "ports": {"6": {"noInterruptEvents": true}, "7": {"plug": "none"}}},
            {"devID": 67, "plug": "DB9", "noInterruptEvents": true}]})");
    }
    int Op(InterruptRequest& q) {
        Result r = Issue(CodeInterrupt(), &q);
        EXPECT_EQ(r.result, 0) << r.err;
        return q.events;
    }
    // The production interrupt test on one port: disable, enable, two bytes
    // out and back in mode 1, then the event check with the enable record.
    int EventsAfterTraffic(const ControllerBytes& c, int index, int port) {
        InterruptRequest off = MakeInterrupt(index, port, InterruptDisable);
        Op(off);
        InterruptRequest on = MakeInterrupt(index, port, InterruptEnable);
        EXPECT_EQ(Op(on), 0);
        EXPECT_EQ(Write(c, port, {'K', 'X'}, 1).result, 0);
        AdvanceUs(100000);
        Read(c, port, 2, 1);
        return Op(on);
    }
    ControllerBytes c0{0};
    ControllerBytes c1{1};
};

TEST_F(InterruptTest, DataRaisesEventsWhileCollecting) {
    SetUpPort(c0, 2, 7, false);
    EXPECT_NE(EventsAfterTraffic(c0, 0, 2) & 0x01, 0) << "received data";
}

TEST_F(InterruptTest, EventCheckHandsBackAndClears) {
    SetUpPort(c0, 3, 0, false);
    InterruptRequest on = MakeInterrupt(0, 3, InterruptEnable);
    EXPECT_EQ(Op(on), 0);
    SendAndWait(c0, 3, {1}, 1000);
    on.events = 0x4000;  // overwritten, not or-ed
    int first = Op(on);
    EXPECT_EQ(first, 0x01 | 0x02);
    EXPECT_EQ(Op(on), 0) << "cleared by the check; still enabled";
    SendAndWait(c0, 3, {2}, 1000);
    EXPECT_EQ(Op(on), 0x03) << "still collecting after a check";
}

TEST_F(InterruptTest, DisableStopsAndClears) {
    SetUpPort(c0, 4, 0, false);
    InterruptRequest on = MakeInterrupt(0, 4, InterruptEnable);
    Op(on);
    SendAndWait(c0, 4, {1}, 1000);
    InterruptRequest off = MakeInterrupt(0, 4, InterruptDisable);
    off.events = 77;
    EXPECT_EQ(Op(off), 0);
    SendAndWait(c0, 4, {1}, 1000);
    // The next enable starts afresh: nothing collected while disabled.
    EXPECT_EQ(Op(on), 0);
    EXPECT_EQ(Op(on), 0);
}

TEST_F(InterruptTest, NothingIsCollectedBeforeTheFirstEnable) {
    SetUpPort(c0, 5, 0, false);
    SendAndWait(c0, 5, {1, 2}, 1000);
    InterruptRequest on = MakeInterrupt(0, 5, InterruptEnable);
    EXPECT_EQ(Op(on), 0);
    EXPECT_EQ(Op(on), 0);
}

TEST_F(InterruptTest, BytesStillOnTheLineAtTheEnableCountAfterIt) {
    SetUpPort(c0, 8, 767, false);  // 1200 baud: 8.3 ms a byte
    ASSERT_EQ(Write(c0, 8, {1, 2}).result, 0);
    InterruptRequest on = MakeInterrupt(0, 8, InterruptEnable);
    EXPECT_EQ(Op(on), 0);
    AdvanceUs(20000);
    EXPECT_EQ(Op(on), 0x03);
}

TEST_F(InterruptTest, PortsAndBoardsWithoutEvents) {
    SetUpPort(c0, 6, 7, false);
    EXPECT_EQ(EventsAfterTraffic(c0, 0, 6), 0);
    SetUpPort(c1, 2, 7, false);
    EXPECT_EQ(EventsAfterTraffic(c1, 1, 2), 0);
    // Without a plug the bytes still leave: only the transmit event.
    SetUpPort(c0, 7, 7, false);
    EXPECT_EQ(EventsAfterTraffic(c0, 0, 7), 0x02);
}

TEST_F(InterruptTest, BadOperationsAreRefused) {
    for (int op : {0, 3, -1}) {
        InterruptRequest q = MakeInterrupt(0, 1, op);
        EXPECT_EQ(Issue(CodeInterrupt(), &q).err, EINVAL) << op;
    }
}

}  // namespace
}  // namespace modeltest
