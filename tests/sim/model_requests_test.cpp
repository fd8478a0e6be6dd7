// Request decoding, controller resolution and argument checks: whatever the
// code, record or address, the model answers with a result and never faults.
#include <sys/mman.h>

#include <memory>

#include "model_test_support.h"

namespace modeltest {
namespace {

// Board 0 is a 0x43 with 16 ports and board 1 a 0x41 with 32, as the port tests below rely on.
// Both carry the standard EEPROM image.
constexpr const char* kTwoBoards = R"({"controllers": [
    {"devID": "0x43", "eeprom": "standard"},
    {"devID": "0x41", "eeprom": "standard"}]})";

class RequestTest : public ModelTest {
protected:
    // The two-board rack is loaded before every test, so each test starts from the same boards.
    void SetUp() override {
        ModelTest::SetUp();
        LoadRack(kTwoBoards);
    }
    ControllerBytes c0{0};
    ControllerBytes c1{1};
};

// Byte 52 of a 56-byte port record holds the controller address, so each record names a real
// board. Every code is then refused with -1 and ENOTTY. They cover unknown numbers, sizes no form
// uses, direction bits added to 0x21, a different type byte, TCGETS, and a code with its direction
// bits cleared.
TEST_F(RequestTest, UnknownCodesAreNotServed) {
    uint8_t record[4096] = {};
    const uint32_t address = c0.address();
    std::memcpy(record + 52, &address, 4);
    const uint32_t codes[] = {
        RequestCode(0x00, 56), RequestCode(0x01, 56), RequestCode(0x03, 56), RequestCode(0x05, 56),
        RequestCode(0x17, 56), RequestCode(0x1b, 56), RequestCode(0x22, 56), RequestCode(0xff, 56),
        RequestCode(ReqSetParity, 52),                 // a size no form has
        RequestCode(ReqEeprom, 268),                   // 256-byte data area: no profile
        RequestCode(ReqPciFind, 1000),
        RequestCode(ReqAsicMemTest, 3656),
        RequestCode(ReqSetCard, 416),
        RequestCode(ReqInitFlowControl, 56) | (2u << 30),  // 0x21 carries no size
        (RequestCode(ReqSetParity, 56) & ~0xff00u) | ('T' << 8),  // a terminal's type
        0x5401,                                                 // TCGETS
        RequestCode(ReqSetParity, 56) & ~(3u << 30),             // no direction
    };
    for (uint32_t code : codes) {
        Result r = Issue(code, record);
        EXPECT_EQ(r.result, -1) << std::hex << code;
        EXPECT_EQ(r.err, ENOTTY) << std::hex << code;
    }
}

// Each form is served: three enumeration forms, two EEPROM forms, and two SetCard sizes. A SetCard
// record starts with the card number. The controller record follows at byte 4, with its index at
// kControllerIndexOffset inside it. ReqInitFlowControl is issued with size 0 yet still reads a
// whole PortRequest.
TEST_F(RequestTest, EveryProfileFormIsServed) {
    // The three profiles' forms of the requests whose size differs.
    PciFindResultT<16, false> f16;
    PciFindResultT<4, false> f4;
    PciFindResultT<16, true> fx;
    EXPECT_EQ(Find(f16).result, 0);
    EXPECT_EQ(Find(f4).result, 0);
    EXPECT_EQ(Find(fx).result, 0);
    std::vector<uint8_t> data(4);
    EXPECT_EQ(Eeprom<128>(c0, EepromRead, data).result, 0);
    EXPECT_EQ(Eeprom<1024>(c0, EepromRead, data).result, 0);
    for (uint32_t size : {420u, 424u}) {
        uint8_t rec[424] = {};
        int card = 3, index = 1;
        std::memcpy(rec, &card, 4);
        std::memcpy(rec + 4 + kControllerIndexOffset, &index, 4);
        EXPECT_EQ(Issue(RequestCode(ReqSetCard, size), rec).result, 0) << size;
    }
    PortRequest init = MakePortRequest(c1, 0);
    EXPECT_EQ(Issue(RequestCode(ReqInitFlowControl, 0), &init).result, 0);
}

// Three bad addresses are tried for each kind of code: null, a PROT_NONE page, and an address near
// the top of 32 bits. Every one must fail with EFAULT and never raise a signal.
TEST_F(RequestTest, BadRecordAddressesFailWithoutFaulting) {
    void* unmapped = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(unmapped, MAP_FAILED);
    void* readOnly = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(readOnly, MAP_FAILED);
    void* bad[] = {nullptr, unmapped, reinterpret_cast<void*>(0xfffff000u)};
    const uint32_t codes[] = {PortCode(ReqGetFifoCnt), kCodeData(ReqReadData), RequestCode(ReqPciFind, 1988),
                              CodeInterrupt(), RequestCode(ReqEeprom, 1036), RequestCode(ReqAsicMemTest, 3660),
                              RequestCode(ReqInitFlowControl, 0)};
    for (uint32_t code : codes) {
        for (void* p : bad) {
            Result r = Issue(code, static_cast<uint8_t*>(p));
            EXPECT_EQ(r.result, -1);
            EXPECT_EQ(r.err, EFAULT) << std::hex << code << " at " << p;
        }
    }
    // A record that can be read but not written: the results cannot be handed back.
    Result r = Issue(RequestCode(ReqPciFind, 1988), static_cast<uint8_t*>(readOnly));
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.err, EFAULT);
    // A record that ends on an unmapped page.
    uint8_t* page = static_cast<uint8_t*>(mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(page, MAP_FAILED);
    ASSERT_EQ(munmap(page + 4096, 4096), 0);
    // Only 100 bytes of this record are mapped, which is less than a data record. The read must
    // stop with EFAULT at the page edge.
    r = Issue(kCodeData(ReqReadData), page + 4096 - 100);
    EXPECT_EQ(r.err, EFAULT);
    // Only the first page is unmapped here, because the second was already removed above.
    munmap(page, 4096);
    munmap(unmapped, 4096);
    munmap(readOnly, 4096);
}

// The controller field holds the address of a ControllerBytes, and the model reads the index
// through it. An address that cannot be read gives EINVAL, not EFAULT, as does an index with no
// board: 2 or -1.
TEST_F(RequestTest, ControllerIsTheIndexAtTheRecordsAddress) {
    void* unmapped = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(unmapped, MAP_FAILED);
    ControllerBytes two(2), minus(-1);
    struct Case {
        uint32_t address;
        int err;
    } cases[] = {
        {0, EINVAL},
        {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(unmapped)), EINVAL},
        {0xfffffff0u, EINVAL},
        {two.address(), EINVAL},  // no third board
        {minus.address(), EINVAL},
        {c1.address(), 0},
    };
    for (const Case& c : cases) {
        PortRequest r = MakePortRequest(c0, 3);
        r.controller = c.address;
        Result res = Issue(PortCode(ReqGetFifoCnt), &r);
        EXPECT_EQ(res.err, c.err) << std::hex << c.address;
        EXPECT_EQ(res.result, c.err ? -1 : 0);
    }
    munmap(unmapped, 4096);
    // The index is read at each request: a record renumbered by its owner names another board.
    ControllerBytes moving(1);
    EXPECT_EQ(PortCall(moving, ReqGetFifoCnt, 20).result, 0);  // board 1 has 32 ports
    int zero = 0;
    std::memcpy(moving.bytes + kControllerIndexOffset, &zero, 4);
    EXPECT_EQ(PortCall(moving, ReqGetFifoCnt, 20).err, EINVAL);  // board 0 has 16
}

// Interrupt records carry the controller number itself, not an address. Board 1 accepts port 31.
// Board 2 does not exist, and port 16 is past board 0's 16 ports.
TEST_F(RequestTest, RecordsThatCarryTheControllerNumber) {
    InterruptRequest q = MakeInterrupt(1, 31, InterruptDisable);
    EXPECT_EQ(Issue(CodeInterrupt(), &q).result, 0);
    q = MakeInterrupt(2, 0, InterruptDisable);
    EXPECT_EQ(Issue(CodeInterrupt(), &q).err, EINVAL);
    q = MakeInterrupt(0, 16, InterruptDisable);
    EXPECT_EQ(Issue(CodeInterrupt(), &q).err, EINVAL);

    struct {
        int index, deviceId, result, err;
    } finds[] = {{0, 0x43, 0, 0}, {1, 0x41, 0, 0}, {0, 0x41, -1, ENODEV}, {1, 0x43, -1, ENODEV},
                 {2, 0x43, -1, ENODEV}, {-1, 0x43, -1, ENODEV}};
    // PciFindDevice succeeds only when both the index and the device ID match a board. Any other
    // pair gives ENODEV.
    for (const auto& f : finds) {
        PciDeviceRequest r{f.index, f.deviceId};
        Result res = Issue(RequestCode(ReqPciFindDevice, sizeof r), &r);
        EXPECT_EQ(res.result, f.result) << f.index << " " << f.deviceId;
        EXPECT_EQ(res.err, f.err);
    }

    uint8_t card[424] = {};
    int index = 5;
    std::memcpy(card + 4 + kControllerIndexOffset, &index, 4);
    // The SetCard record names index 5 in a two-board rack, so it is refused.
    EXPECT_EQ(Issue(RequestCode(ReqSetCard, 424), card).err, EINVAL);
}

// Each case runs through three request kinds: port call, write and channel command. All three must
// apply the same bounds: 0–15 on board 0 and 0–31 on board 1.
TEST_F(RequestTest, PortsOutsideTheBoardAreRefused) {
    struct Case {
        const ControllerBytes* c;
        int port;
        int err;
    } cases[] = {{&c0, 0, 0}, {&c0, 15, 0}, {&c0, 16, EINVAL}, {&c0, 31, EINVAL}, {&c1, 31, 0},
                 {&c1, 32, EINVAL}, {&c1, -1, EINVAL}, {&c1, 255, EINVAL}, {&c1, 0x7fffffff, EINVAL}};
    for (const Case& c : cases) {
        EXPECT_EQ(PortCall(*c.c, ReqGetMdmsig, c.port).err, c.err) << c.port;
        EXPECT_EQ(Write(*c.c, c.port, {1, 2}).err, c.err) << c.port;
        EXPECT_EQ(Channel(*c.c, c.port, CmdFlushRxFifo).err, c.err) << c.port;
    }
    // 255 means every port only in the two stop commands of the set-up.
    EXPECT_EQ(Channel(c0, kAllPorts, CmdDisableTransmitter).result, 0);
    EXPECT_EQ(Channel(c0, kAllPorts, CmdDisableReceiveProcessor).result, 0);
    EXPECT_EQ(Channel(c0, kAllPorts, CmdEnableTransmitter).err, EINVAL);
    EXPECT_EQ(Channel(c0, kAllPorts, CmdFlushTxFifo).err, EINVAL);
}

// Accepted ranges: data bits 5–8, stop bits with 0, -1 and 3 refused and 2 accepted, parity 0–2,
// flow control 0–3, interface mode 0–7, and divisor 0–65535. Prescale 0 is refused. Every failure
// returns -1 with EINVAL.
TEST_F(RequestTest, SettingsOutsideTheirRangeAreRefused) {
    struct Case {
        RequestNumber nr;
        int value;
        int err;
    } cases[] = {
        {ReqSetDataBits, 4, EINVAL},     {ReqSetDataBits, 5, 0},          {ReqSetDataBits, 8, 0},
        {ReqSetDataBits, 9, EINVAL},     {ReqSetStopBits, 0, EINVAL},     {ReqSetStopBits, -1, EINVAL},
        {ReqSetStopBits, 2, 0},          {ReqSetStopBits, 3, EINVAL},     {ReqSetParity, -1, EINVAL},
        {ReqSetParity, 2, 0},            {ReqSetParity, 3, EINVAL},       {ReqSetFlowControl, 3, 0},
        {ReqSetFlowControl, 4, EINVAL},  {ReqSetFlowControl, -1, EINVAL}, {ReqSetIntfMode, 0, 0},
        {ReqSetIntfMode, 7, 0},          {ReqSetIntfMode, 8, EINVAL},     {ReqSetIntfMode, -1, EINVAL},
        {ReqSetBaudDivisor, 0, 0},       {ReqSetBaudDivisor, 18341, 0},   {ReqSetBaudDivisor, -1, EINVAL},
        {ReqSetBaudDivisor, 65536, EINVAL}, {ReqSetClockPrescale, 2, 0},  {ReqSetClockPrescale, 0, EINVAL},
        {ReqSetInternalLoopback, 1, 0},  {ReqSetInternalLoopback, 0, 0},  {ReqSetMdmsig, 0x3f, 0},
    };
    for (const Case& c : cases) {
        Result r = PortCall(c0, c.nr, 0, c.value);
        EXPECT_EQ(r.err, c.err) << c.nr << " " << c.value;
        EXPECT_EQ(r.result, c.err ? -1 : 0);
    }
}

TEST_F(RequestTest, EveryChannelCommandIsAcceptedAndNoOther) {
    // Only these 17 command numbers are accepted. The second list samples gaps between them and
    // values past both ends.
    for (int cmd : {0, 1, 4, 5, 6, 7, 9, 10, 20, 21, 22, 23, 28, 29, 33, 34, 35}) {
        EXPECT_EQ(Channel(c0, 0, cmd).result, 0) << cmd;
    }
    for (int cmd : {-1, 2, 3, 8, 11, 19, 24, 27, 30, 32, 36, 255}) {
        EXPECT_EQ(Channel(c0, 0, cmd).err, EINVAL) << cmd;
    }
}

// Limits: count 0–512, mode 0–2, priority 0–1. Each call re-zeroes the record, so only the three
// fields under test differ.
TEST_F(RequestTest, DataRequestsCheckTheirFields) {
    PortDataRequest r;
    auto issue = [&](int count, int mode, int priority) {
        std::memset(&r, 0, sizeof r);
        r.port = 0;
        r.count = count;
        r.mode = mode;
        r.priority = priority;
        r.controller = c0.address();
        return Issue(kCodeData(ReqWriteData), &r).err;
    };
    EXPECT_EQ(issue(512, 2, 0), 0);
    EXPECT_EQ(issue(0, 0, 0), 0);
    EXPECT_EQ(issue(513, 2, 0), EINVAL);
    EXPECT_EQ(issue(-1, 2, 0), EINVAL);
    EXPECT_EQ(issue(1, 3, 0), EINVAL);
    EXPECT_EQ(issue(1, -1, 0), EINVAL);
    EXPECT_EQ(issue(1, 0, 2), EINVAL);
    EXPECT_EQ(issue(1, 0, 1), 0);
}

TEST_F(RequestTest, RtsShowsInBitSevenOfThePortRegister) {
    for (int port : {0, 5, 15}) {
        // Each port's register sits at port*64+16; port 5 gives 336. Bit 7 of it follows RTS
        // (0x04). Clearing r.value before the second read means a set bit can only come from the
        // model.
        RegisterRequest r{kRegisterWord0, kRegisterWord1, port * 64 + 16, kRegisterWord3, 0, c0.address()};
        ASSERT_EQ(Issue(RequestCode(ReqReadRegister, sizeof r), &r).result, 0);
        EXPECT_EQ(r.value & 0x80, 0) << port;
        EXPECT_EQ(PortCall(c0, ReqSetMdmsig, port, 0x04).result, 0);
        r.value = 0;
        ASSERT_EQ(Issue(RequestCode(ReqReadRegister, sizeof r), &r).result, 0);
        EXPECT_EQ(r.value & 0x80, 0x80) << port;
        EXPECT_EQ(PortCall(c0, ReqSetMdmsig, port, 0x02).result, 0);  // DTR alone: RTS off
        ASSERT_EQ(Issue(RequestCode(ReqReadRegister, sizeof r), &r).result, 0);
        EXPECT_EQ(r.value & 0x80, 0) << port;
    }
    // Offsets -16 and 1<<20 fall outside the register space and are refused.
    RegisterRequest bad{0, 1, -16, 2, 0, c0.address()};
    EXPECT_EQ(Issue(RequestCode(ReqReadRegister, sizeof bad), &bad).err, EINVAL);
    bad.offset = 1 << 20;
    EXPECT_EQ(Issue(RequestCode(ReqReadRegister, sizeof bad), &bad).err, EINVAL);
}

ControllerBytes g_staticController(1);  // as the programs keep theirs: in static data

// All three controllers name board 1, so each loop ends by clearing port 30. Without that, a later
// iteration would see 0x06 left over and pass even if its own set failed.
TEST_F(RequestTest, RecordsAnywhereInTheProcessAreServed) {
    // Records and controllers on the stack, in static data and on the heap.
    auto heapController = std::make_unique<ControllerBytes>(1);
    const ControllerBytes* controllers[] = {&c1, &g_staticController, heapController.get()};
    for (const ControllerBytes* c : controllers) {
        auto heapRecord = std::make_unique<PortRequest>(MakePortRequest(*c, 30, 0, 0x06));
        ASSERT_EQ(Issue(PortCode(ReqSetMdmsig), heapRecord.get()).result, 0);
        PortRequest onStack = MakePortRequest(*c, 30);
        ASSERT_EQ(Issue(PortCode(ReqGetMdmsig), &onStack).result, 0);
        EXPECT_EQ(onStack.value & 0x06, 0x06);
        heapRecord->value = 0;
        ASSERT_EQ(Issue(PortCode(ReqGetMdmsig), heapRecord.get()).result, 0);
        EXPECT_EQ(heapRecord->value & 0x06, 0x06) << "handed back into a heap record";
        ASSERT_EQ(PortCall(*c, ReqSetMdmsig, 30, 0).result, 0);
    }
    static PciFindResultT<16, true> staticFind;
    ASSERT_EQ(Find(staticFind).result, 0);
    EXPECT_EQ(staticFind.count, 2);
}

// An empty state directory is accepted. Writing 0x47 into EEPROM byte 3 changes the device ID that
// PciFindDevice matches at index 0. The reboot count still goes up by one.
TEST_F(RequestTest, StateDirectoryIsOptional) {
    const std::string rack = R"({"controllers": [{"devID": "0x43"}]})";
    char err[256] = {};
    ASSERT_TRUE(tidesim::LoadRackText(rack.data(), rack.size(), "", err, sizeof err)) << err;
    std::vector<uint8_t> image = {0x00, 0x1E, 0x7C, 0x47};
    ASSERT_EQ(Eeprom<128>(c0, EepromWrite, image).result, 0);
    const int before = tidesim::RebootCount();
    tidesim::RecordReboot();
    EXPECT_EQ(tidesim::RebootCount(), before + 1);
    PciDeviceRequest q{0, 0x47};
    EXPECT_EQ(Issue(RequestCode(ReqPciFindDevice, sizeof q), &q).result, 0);
}

// A successful call returns 0 and must leave errno exactly as the caller set it.
TEST_F(RequestTest, SuccessLeavesErrnoAlone) {
    errno = 1234;
    PortRequest r = MakePortRequest(c0, 0);
    EXPECT_EQ(tidesim::HandleIoctl(PortCode(ReqGetFifoCnt), &r), 0);
    EXPECT_EQ(errno, 1234);
}

TEST_F(RequestTest, NoRackMeansNoDevice) {
    // A model that never loaded is covered by the process's first request;
    // here a rack with no boards: every controller request is refused.
    LoadRack(R"({"controllers": []})");
    EXPECT_EQ(PortCall(c0, ReqGetFifoCnt, 0).err, EINVAL);
}

// The second EnableTrace argument adds the raw record as hex: two characters per byte, so 56 bytes
// give 112. Each EnableTrace call starts a new set of lines, as the later size checks rely on.
TEST_F(RequestTest, TraceLineCarriesTheFixedKeysAndTheRecord) {
    EnableTrace(true, true);
    PortRequest r = MakePortRequest(c1, 20, CmdFlushTxFifo);
    ASSERT_EQ(Issue(PortCode(ReqChannelCommand), &r).result, 0);
    EXPECT_EQ(PortCall(c0, ReqSetDataBits, 3, 9).err, EINVAL);
    std::vector<uint8_t> d = {1, 2, 3};
    ASSERT_EQ(Write(c0, 2, d, 2).result, 0);
    std::vector<std::string> lines = TraceLines();
    ASSERT_EQ(lines.size(), 3u);
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "t=%lld tid=", static_cast<long long>(NowUs()));
    EXPECT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" req=ReqChannelCommand ctl=1 port=20 cmd=1 value=0 value2=0 res=0 errno=0 "
                            "code=0x80383015 size=56 raw="),
              std::string::npos)
        << lines[0];
    const std::string raw = TraceField(lines[0], "raw");
    EXPECT_EQ(raw.size(), 112u);
    EXPECT_EQ(raw.substr(0, 24), "140000000000000001000000");  // port 20, reserved, command 1
    EXPECT_NE(lines[1].find(" req=ReqSetDataBits ctl=0 port=3 cmd=-1 value=9 value2=0 res=-1 errno=22 "),
              std::string::npos)
        << lines[1];
    EXPECT_EQ(TraceField(lines[2], "req"), "ReqWriteData");
    EXPECT_EQ(TraceField(lines[2], "count"), "3");
    EXPECT_EQ(TraceField(lines[2], "mode"), "2");
    EXPECT_EQ(TraceField(lines[2], "priority"), "0");
    EXPECT_EQ(TraceField(lines[2], "size"), "1044");
    // raw comes last.
    EXPECT_EQ(lines[2].rfind(" raw="), lines[2].find(" raw="));
    EXPECT_EQ(lines[2].find(' ', lines[2].find(" raw=") + 1), std::string::npos);

    // Request 0x21 declares no size but carries a whole PortRequest.
    EnableTrace(true, true);
    PortRequest init = MakePortRequest(c1, 0);
    ASSERT_EQ(Issue(RequestCode(ReqInitFlowControl, 0), &init).result, 0);
    lines = TraceLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(TraceField(lines[0], "req"), "ReqInitFlowControl");
    EXPECT_EQ(TraceField(lines[0], "code"), "0x00003021");
    EXPECT_EQ(TraceField(lines[0], "size"), "0");
    EXPECT_EQ(TraceField(lines[0], "ctl"), "1");
    EXPECT_EQ(TraceField(lines[0], "raw").size(), 112u);

    // Without raw, an unknown code still gets a line: req is "unknown", the errno is ENOTTY, the
    // code is shown as given, and raw is empty.
    EnableTrace(true, false);
    uint8_t junk[8] = {};
    Issue(0x12345678u, junk);
    lines = TraceLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(TraceField(lines[0], "req"), "unknown");
    EXPECT_EQ(TraceField(lines[0], "errno"), std::to_string(ENOTTY));
    EXPECT_EQ(TraceField(lines[0], "code"), "0x12345678");
    EXPECT_EQ(TraceField(lines[0], "raw"), "");
}

// Each record kind adds its own output fields. PciFind reports count 2 and size 468, and the
// interrupt record adds op, mask, port and events. The EEPROM line shows op and a length of 16.
// PciFindDevice reports device ID 65, which is 0x41.
TEST_F(RequestTest, TraceNamesTheOutputsOfEachRecordKind) {
    EnableTrace(true);
    PciFindResultT<4, false> f;
    Find(f);
    InterruptRequest q = MakeInterrupt(0, 1, InterruptEnable);
    Issue(CodeInterrupt(), &q);
    std::vector<uint8_t> e(16);
    Eeprom<128>(c0, EepromRead, e);
    PciDeviceRequest dev{1, 0x41};
    Issue(RequestCode(ReqPciFindDevice, sizeof dev), &dev);
    std::vector<std::string> lines = TraceLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(TraceField(lines[0], "req"), "ReqPciFind");
    EXPECT_EQ(TraceField(lines[0], "ctl"), "-1");
    EXPECT_EQ(TraceField(lines[0], "count"), "2");
    EXPECT_EQ(TraceField(lines[0], "size"), "468");
    EXPECT_EQ(TraceField(lines[1], "op"), "1");
    EXPECT_EQ(TraceField(lines[1], "mask"), std::to_string(kInterruptEventMask));
    EXPECT_EQ(TraceField(lines[1], "port"), "1");
    EXPECT_EQ(TraceField(lines[1], "events"), "0");
    EXPECT_EQ(TraceField(lines[2], "op"), "1");
    EXPECT_EQ(TraceField(lines[2], "length"), "16");
    EXPECT_EQ(TraceField(lines[3], "ctl"), "1");
    EXPECT_EQ(TraceField(lines[3], "deviceId"), "65");
}

}  // namespace
}  // namespace modeltest
