// Request faults from the rack file: which calls they hit, and what they do.
#include "model_test_support.h"

namespace modeltest {
namespace {

// Each test loads a two-controller rack whose first controller carries the fault list under test,
// drives requests through the support helpers, and checks the returned result and errno and the
// record the call hands back. The cases show how a fault picks its calls: by request, port,
// channel sub-command or interrupt operation, and by the nth matching call or every call from some
// count on. They also show what a fault does: fail with or without filling the record, return a
// positive result, overwrite record fields, or add a virtual delay. The untouched second
// controller shows that a controller's faults stay on that controller.
class FaultTest : public ModelTest {
protected:
    ControllerBytes c0{0};
    ControllerBytes c1{1};
    // faults0 is spliced raw into the JSON as the value of the first controller's "faults" key, so
    // it must be a JSON array. The second controller never has faults.
    void Rack(const std::string& faults0) {
        LoadRack(R"({"controllers": [{"devID": "0x43", "plug": "DB9", "faults": )" + faults0 +
                 R"(}, {"devID": "0x43", "plug": "DB9"}]})");
    }
    // Calls are issued in order on controller 0, so entry i holds the errno of call i + 1.
    std::vector<int> Errnos(int calls, RequestNumber nr, int port) {
        std::vector<int> out;
        for (int i = 0; i < calls; ++i) out.push_back(PortCall(c0, nr, port).err);
        return out;
    }
};

TEST_F(FaultTest, WhichCallsFail) {
    struct Case {
        const char* fault;
        std::vector<int> expect;  // errno of calls 1..5 on port 2
    } cases[] = {
        {R"({"req": "ReqGetMdmsig", "errno": "EIO"})", {EIO, EIO, EIO, EIO, EIO}},
        {R"({"req": "ReqGetMdmsig", "nth": 3, "errno": "EIO"})", {0, 0, EIO, 0, 0}},
        {R"({"req": "ReqGetMdmsig", "from": 4, "errno": "EBUSY"})", {0, 0, 0, EBUSY, EBUSY}},
        {R"({"req": "ReqGetMdmsig", "port": 2, "errno": 5})", {EIO, EIO, EIO, EIO, EIO}},
        {R"({"req": "ReqGetMdmsig", "port": 3, "errno": 5})", {0, 0, 0, 0, 0}},
        {R"({"req": "ReqSetMdmsig", "errno": 5})", {0, 0, 0, 0, 0}},
    };
    // The rack is loaded again for every case, and the expectations show that the nth and from
    // counters start over with each load. The "nth": 3 case fails on its own third call even
    // though the case before it made five calls.
    for (const Case& k : cases) {
        Rack(std::string("[") + k.fault + "]");
        EXPECT_EQ(Errnos(5, ReqGetMdmsig, 2), k.expect) << k.fault;
        // This call comes after five faulted calls on controller 0.
        EXPECT_EQ(PortCall(c1, ReqGetMdmsig, 2).err, 0) << "the other controller is untouched";
    }
}

TEST_F(FaultTest, NthCountsOnlyMatchingCalls) {
    // Calls on ports 1 and 5 do not match the port filter and do not advance the nth count, so
    // only the second call on port 4 fails.
    Rack(R"([{"req": "ReqGetMdmsig", "port": 4, "nth": 2, "errno": "EIO"}])");
    EXPECT_EQ(PortCall(c0, ReqGetMdmsig, 4).err, 0);
    EXPECT_EQ(PortCall(c0, ReqGetMdmsig, 1).err, 0);
    EXPECT_EQ(PortCall(c0, ReqGetMdmsig, 5).err, 0);
    EXPECT_EQ(PortCall(c0, ReqGetMdmsig, 4).err, EIO);
}

TEST_F(FaultTest, ChannelCommandsBySubCommand) {
    // The fault names one sub-command by number. Other channel commands on the same port still
    // return errno 0.
    Rack(R"([{"req": "ReqChannelCommand", "cmd": 33, "errno": "EIO"}])");
    EXPECT_EQ(Channel(c0, 0, CmdGlobalReset).err, EIO);
    EXPECT_EQ(Channel(c0, 0, CmdFlushRxFifo).err, 0);
    EXPECT_EQ(Channel(c0, 0, CmdActivateController).err, 0);
}

TEST_F(FaultTest, InterruptFaultsByOperation) {
    // The enable between the two disables does not count toward nth, because the fault is limited
    // to the disable operation.
    Rack(R"([{"req": "ReqInterruptEvent", "op": "disable", "nth": 2, "errno": "EIO"}])");
    InterruptRequest off = MakeInterrupt(0, 1, InterruptDisable);
    InterruptRequest on = MakeInterrupt(0, 1, InterruptEnable);
    EXPECT_EQ(Issue(CodeInterrupt(), &off).err, 0);
    EXPECT_EQ(Issue(CodeInterrupt(), &on).err, 0);
    EXPECT_EQ(Issue(CodeInterrupt(), &off).err, EIO);
}

TEST_F(FaultTest, FailedRequestLeavesTheRecordUntouched) {
    Rack(R"([{"req": "ReqGetFifoCnt", "errno": "EIO"}])");
    PortRequest r = MakePortRequest(c0, 2);
    r.value = 1234;
    // Without "fill", the failed call writes nothing back, so the preset 1234 survives.
    EXPECT_EQ(Issue(PortCode(ReqGetFifoCnt), &r).err, EIO);
    EXPECT_EQ(r.value, 1234);
}

TEST_F(FaultTest, FillServesFirstThenFails) {
    Rack(R"([{"req": "ReqGetFifoCnt", "errno": "EIO", "fill": true},
             {"req": "ReqGetMdmsig", "errno": "EIO", "fill": true},
             {"req": "ReqInterruptEvent", "op": "enable", "nth": 2, "errno": "EIO", "fill": true}])");
    // With "fill", the call is served as usual and then reports failure, so each record below
    // holds real model values next to errno EIO.
    SetUpPort(c0, 2, 0, false);
    ASSERT_EQ(PortCall(c0, ReqSetMdmsig, 2, 0x02).result, 0);
    ASSERT_EQ(Write(c0, 2, {1, 2, 3}).result, 0);
    // At 2.5 byte times, two of the three bytes have looped back through the DB9 plug and the
    // third is still counted on the transmit side: tx 1, rx 2.
    AdvanceUs(static_cast<int64_t>(ByteUs(0) * 2.5));
    FifoCounts n = Counts(c0, 2);
    EXPECT_EQ(n.res.err, EIO);
    EXPECT_EQ(n.tx, 1);
    EXPECT_EQ(n.rx, 2);
    PortRequest m;
    EXPECT_EQ(PortCall(c0, ReqGetMdmsig, 2, 0, &m).err, EIO);
    EXPECT_EQ(m.value, 0x02 | 0x01 | 0x10);
    InterruptRequest on = MakeInterrupt(0, 2, InterruptEnable);
    ASSERT_EQ(Issue(CodeInterrupt(), &on).result, 0);
    SendAndWait(c0, 2, {9}, 1000);
    // The "enable" fault has nth 2. The enable above is the first matching call and passes, and
    // this event check with the same enable record is the second.
    Result check = Issue(CodeInterrupt(), &on);
    EXPECT_EQ(check.err, EIO);
    EXPECT_NE(on.events, 0) << "a failed event check that still hands back events";
}

TEST_F(FaultTest, PositiveResults) {
    // A "result" fault makes the call return that value with errno 0, so callers see a positive
    // return rather than an error.
    Rack(R"([{"req": "ReqChannelCommand", "cmd": 0, "result": 7},
             {"req": "ReqInterruptEvent", "result": 1}])");
    Result flush = Channel(c0, 3, CmdFlushRxFifo);
    EXPECT_EQ(flush.result, 7);
    EXPECT_EQ(flush.err, 0);
    EXPECT_EQ(Channel(c0, 3, CmdFlushTxFifo).result, 0);
    InterruptRequest q = MakeInterrupt(0, 3, InterruptDisable);
    EXPECT_EQ(Issue(CodeInterrupt(), &q).result, 1);
}

TEST_F(FaultTest, CountsAndLengthsLargerThanAsked) {
    // "set" overwrites record fields with values beyond what was asked for. A 2-byte write reports
    // 4096 moved, a 10-byte read reports a count of 600, an 8-byte EEPROM read reports length
    // 4096, and value2 shows up as a receive count of 100000.
    Rack(R"([{"req": "ReqReadData", "set": {"count": 600}},
             {"req": "ReqWriteData", "set": {"count": 4096}},
             {"req": "ReqEeprom", "op": "read", "set": {"length": 4096}},
             {"req": "ReqGetFifoCnt", "set": {"value2": 100000}}])");
    SetUpPort(c0, 1, 0, false);
    int moved = 0;
    EXPECT_EQ(Write(c0, 1, {1, 2}, 2, 0, &moved).result, 0);
    EXPECT_EQ(moved, 4096);
    ReadBack rb = Read(c0, 1, 10);
    EXPECT_EQ(rb.res.result, 0);
    EXPECT_EQ(rb.record.count, 600);
    int length = 0;
    std::vector<uint8_t> e(8);
    EXPECT_EQ(Eeprom<128>(c0, EepromRead, e, &length).result, 0);
    EXPECT_EQ(length, 4096);
    EXPECT_EQ(Counts(c0, 1).rx, 100000);
}

TEST_F(FaultTest, FaultsAddUpAndTheFirstFailureWins) {
    // All three faults match the same call. Their delays add up to 1000 + 500 = 1500 µs of virtual
    // sleep, and the errno of the first failing fault, EBUSY, wins over the later EIO.
    Rack(R"([{"req": "ReqSetParity", "delayUs": 1000},
             {"req": "ReqSetParity", "delayUs": 500, "errno": "EBUSY"},
             {"req": "ReqSetParity", "errno": "EIO"}])");
    EXPECT_EQ(PortCall(c0, ReqSetParity, 0, 0).err, EBUSY);
    EXPECT_EQ(SleptUs(), 1500);
}

TEST_F(FaultTest, EnumerationFaults) {
    struct Case {
        const char* fault;
        int result, err, count;
    } cases[] = {
        {R"({"req": "ReqPciFind", "errno": "EIO"})", -1, EIO, 0x7fffffff},
        {R"({"req": "ReqPciFind", "set": {"count": 0}})", 0, 0, 0},
        {R"({"req": "ReqPciFind", "set": {"count": -3}})", 0, 0, -3},
        {R"({"req": "ReqPciFind", "set": {"count": 20}})", 0, 0, 20},
        {R"({"req": "ReqPciFind", "nth": 2, "errno": "ENODEV"})", 0, 0, 2},
    };
    for (const Case& k : cases) {
        // Here the faults sit at the top level of the rack rather than under a controller, and
        // devID is given as a plain number.
        LoadRack(std::string(R"({"controllers": [{"devID": 67}, {"devID": 67}], "faults": [)") + k.fault + "]}");
        PciFindResultT<4, false> f;
        std::memset(&f, 0, sizeof f);
        // The count is preset to a sentinel so each case shows whether the call wrote it. The EIO
        // case leaves it alone, a "set" writes even 0, -3 or 20, and the ENODEV fault on the
        // second call leaves the first find reporting the two real boards.
        f.count = 0x7fffffff;
        Result r = Issue(RequestCode(ReqPciFind, sizeof f), &f);
        EXPECT_EQ(r.result, k.result) << k.fault;
        EXPECT_EQ(r.err, k.err) << k.fault;
        EXPECT_EQ(f.count, k.count) << k.fault;
        // The record was zeroed by the memset above, so a zero in entry 2 shows the model fills
        // only as many entries as there are boards, whatever count was forced.
        if (r.result == 0) {
            EXPECT_EQ(f.devID[1], 67);
            EXPECT_EQ(f.devID[2], 0) << "the arrays hold the real boards only";
        }
    }
}

TEST_F(FaultTest, SetCardAndFindDeviceFaults) {
    // Both faults belong to controller 0, so finding the device with index 1 still succeeds.
    Rack(R"([{"req": "ReqSetCard", "errno": "EIO"}, {"req": "ReqPciFindDevice", "errno": "ENXIO"}])");
    uint8_t card[424] = {};
    EXPECT_EQ(Issue(RequestCode(ReqSetCard, 424), card).err, EIO);
    PciDeviceRequest q{0, 0x43};
    EXPECT_EQ(Issue(RequestCode(ReqPciFindDevice, sizeof q), &q).err, ENXIO);
    PciDeviceRequest q1{1, 0x43};
    EXPECT_EQ(Issue(RequestCode(ReqPciFindDevice, sizeof q1), &q1).result, 0);
}

// The trace holds one line per request with space-separated key=value fields. TraceField reads a
// field by key, and the line records the value asked for (95) along with the failure.
TEST_F(FaultTest, TraceShowsTheFailure) {
    Rack(R"([{"req": "ReqSetBaudDivisor", "errno": "EIO"}])");
    EnableTrace(true);
    PortCall(c0, ReqSetBaudDivisor, 6, 95);
    std::vector<std::string> lines = TraceLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(TraceField(lines[0], "res"), "-1");
    EXPECT_EQ(TraceField(lines[0], "errno"), std::to_string(EIO));
    EXPECT_EQ(TraceField(lines[0], "value"), "95");
    EXPECT_EQ(TraceField(lines[0], "ctl"), "0");
}

}  // namespace
}  // namespace modeltest
