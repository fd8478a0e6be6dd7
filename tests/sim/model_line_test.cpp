// Port lines: bytes leave the transmit FIFO at the line rate, come back
// through the internal loop or a loopback plug, and wait in the receive FIFO;
// priority bytes travel apart.
#include <numeric>

#include "model_test_support.h"

namespace modeltest {
namespace {

// Port lines are modelled in virtual time on a rack with a DB9 board whose port 1 has no plug and
// a board with no plug at all. Each test sets a port up, writes, advances the clock by multiples
// of the byte time, and checks FIFO counts and the bytes read back. A byte reaches the receive
// FIFO only once its whole frame time has passed, and until then it counts on the transmit side.
// That is why waits add half a byte time: truncating to whole microseconds cannot then drop the
// last expected byte.
constexpr const char* kRack = R"({"controllers": [
    {"devID": "0x41", "plug": "DB9", "ports": {"1": {"plug": "none"}}},
    {"devID": "0x43", "plug": "none"}]})";

// SetUp loads the rack fresh for every test. c0 and c1 address controllers 0 and 1.
class LineTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        LoadRack(kRack);
    }
    ControllerBytes c0{0};
    ControllerBytes c1{1};
};

// The pattern is i * 7 + seed, wrapping modulo 256; for example n = 3 and seed 0 give 0, 7, 14.
// Different seeds keep blocks apart, so mixing or reordering shows up in the comparisons.
std::vector<uint8_t> Block(size_t n, uint8_t seed = 0) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + seed);
    return b;
}

TEST_F(LineTest, BytesTakeTheirWireTimeAtEveryRate) {
    struct Case {
        int divisor;
        int rate;
    } cases[] = {{0, 921600}, {7, 115200}, {47, 19200}, {95, 9600}, {767, 1200}};
    for (const Case& c : cases) {
        SetUpPort(c0, 4, c.divisor, true);
        const int n = 100;
        ASSERT_EQ(Write(c0, 4, Block(n)).result, 0);
        // One byte at 8N1 is 10 bit times.
        const double byteUs = 10.0 * 1e6 / c.rate;
        FifoCounts at0 = Counts(c0, 4);
        EXPECT_EQ(at0.tx, n) << c.rate;
        EXPECT_EQ(at0.rx, 0) << c.rate;
        // After 10.5 byte times, ten bytes have arrived and the eleventh is on the wire, so tx
        // counts 90 including the one in flight.
        AdvanceUs(static_cast<int64_t>(byteUs * 10.5));
        FifoCounts mid = Counts(c0, 4);
        EXPECT_EQ(mid.rx, 10) << c.rate;
        EXPECT_EQ(mid.tx, n - 10) << c.rate;
        AdvanceUs(static_cast<int64_t>(byteUs * 89));  // 99.5 byte times in all
        EXPECT_EQ(Counts(c0, 4).rx, 99) << c.rate;
        // The total is now 100.5 byte times, enough for the last byte.
        AdvanceUs(static_cast<int64_t>(byteUs));
        FifoCounts done = Counts(c0, 4);
        EXPECT_EQ(done.rx, n) << c.rate;
        EXPECT_EQ(done.tx, 0) << c.rate;
        ReadBack rb = Read(c0, 4, 512);
        EXPECT_EQ(rb.data, Block(n)) << c.rate;
    }
}

TEST_F(LineTest, FrameBitsSetTheByteTime) {
    // 5 data bits, no parity, 1 stop: 7 bit times; 8 data, parity, 2 stop: 12.
    struct Case {
        int dataBits, parity, stopBits, bits;
    } cases[] = {{5, 0, 1, 7}, {8, 0, 1, 10}, {8, 1, 1, 11}, {8, 2, 2, 12}, {7, 1, 2, 11}};
    for (const Case& c : cases) {
        SetUpPort(c0, 2, 0, true);
        ASSERT_EQ(PortCall(c0, ReqSetDataBits, 2, c.dataBits).result, 0);
        ASSERT_EQ(PortCall(c0, ReqSetParity, 2, c.parity).result, 0);
        ASSERT_EQ(PortCall(c0, ReqSetStopBits, 2, c.stopBits).result, 0);
        ASSERT_EQ(Write(c0, 2, Block(200)).result, 0);
        // A frame is one start bit plus the data, parity and stop bits, and any non-zero parity
        // adds one bit. For example, 8 data bits, parity 2 and 2 stop bits give 1 + 8 + 1 + 2 =
        // 12.
        const double byteUs = c.bits * 1e6 / 921600.0;
        AdvanceUs(static_cast<int64_t>(byteUs * 100.5));
        EXPECT_EQ(Counts(c0, 2).rx, 100) << c.bits;
        // This drops the 100 bytes still queued. The next case's SetUpPort flushes both FIFOs
        // anyway.
        Channel(c0, 2, CmdFlushTxFifo);
    }
}

TEST_F(LineTest, PrescaleScalesTheClock) {
    SetUpPort(c0, 3, 0, true);
    // The request names port 0, yet port 3 runs at the lower rate.
    ASSERT_EQ(PortCall(c0, ReqSetClockPrescale, 0, 4).result, 0);  // half the clock: 460800 at divisor 0
    ASSERT_EQ(Write(c0, 3, Block(100)).result, 0);
    AdvanceUs(static_cast<int64_t>(10.0 * 1e6 / 460800 * 50.5));
    EXPECT_EQ(Counts(c0, 3).rx, 50);
}

TEST_F(LineTest, ARateChangeRetimesWhatIsQueued) {
    SetUpPort(c0, 0, 767, true);  // 1200 baud
    ASSERT_EQ(Write(c0, 0, Block(50)).result, 0);
    // At 1200 baud, 2.5 byte times bring two bytes back and leave the third half sent when the
    // divisor changes.
    AdvanceUs(static_cast<int64_t>(ByteUs(767) * 2.5));
    EXPECT_EQ(Counts(c0, 0).rx, 2);
    ASSERT_EQ(PortCall(c0, ReqSetBaudDivisor, 0, 0).result, 0);  // 921600 from now on
    // 48.5 byte times at the new rate are enough for the 48 bytes left, so the byte on the wire at
    // the change is retimed too and does not keep its slow timing.
    AdvanceUs(static_cast<int64_t>(ByteUs(0) * 48.5));
    EXPECT_EQ(Counts(c0, 0).rx, 50);
}

TEST_F(LineTest, AFullBlockComesBackWithinTheLibrarysTimeLimit) {
    // The loopback test allows 512 * 10 / baud + 0.1 s per block.
    for (int divisor : {0, 7}) {
        SetUpPort(c0, 6, divisor, true);
        ASSERT_EQ(Write(c0, 6, Block(512, 3)).result, 0);
        // The wait is only the wire time of 512 bytes plus 1 µs, well inside the library's 0.1 s
        // margin.
        AdvanceUs(static_cast<int64_t>(512 * ByteUs(divisor)) + 1);
        FifoCounts c = Counts(c0, 6);
        EXPECT_EQ(c.rx, 512);
        ReadBack rb = Read(c0, 6, 512, 0);
        ASSERT_EQ(rb.res.result, 0);
        EXPECT_EQ(rb.data, Block(512, 3));
        EXPECT_EQ(rb.status, std::vector<uint8_t>(512, 0));  // mode 0: one status byte per byte
    }
}

TEST_F(LineTest, ReceiveCountCanPassFiveHundredTwelve) {
    SetUpPort(c0, 7, 0, true);
    // 2048 bytes are queued in all, and the receive count is not capped at 512.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(Write(c0, 7, Block(512, static_cast<uint8_t>(i))).result, 0);
    AdvanceUs(static_cast<int64_t>(2048 * ByteUs(0)) + 10);
    EXPECT_EQ(Counts(c0, 7).rx, 2048);
    for (int i = 0; i < 4; ++i) {
        ReadBack rb = Read(c0, 7, 512);
        EXPECT_EQ(rb.data, Block(512, static_cast<uint8_t>(i))) << i;
    }
    EXPECT_EQ(Counts(c0, 7).rx, 0);
}

TEST_F(LineTest, ShortReadsTakeWhatHasArrived) {
    SetUpPort(c0, 8, 0, true);
    ASSERT_EQ(Write(c0, 8, Block(100)).result, 0);
    AdvanceUs(static_cast<int64_t>(ByteUs(0) * 40.5));
    // Asking for 512 bytes returns only the 40 that have fully arrived, without an error.
    ReadBack rb = Read(c0, 8, 512, 2);
    ASSERT_EQ(rb.res.result, 0);
    EXPECT_EQ(rb.record.count, 40);
    const std::vector<uint8_t> sent = Block(100);
    EXPECT_EQ(rb.data, std::vector<uint8_t>(sent.begin(), sent.begin() + 40));
    // Modes 1 and 2 hand back no status bytes.
    EXPECT_EQ(rb.record.status[0], 0xEE);
    AdvanceUs(static_cast<int64_t>(ByteUs(0) * 60));
    // After 100.5 byte times in all, the other 60 bytes are in. The second read finds the FIFO
    // empty and returns a count of 0 with no error.
    EXPECT_EQ(Read(c0, 8, 512, 1).record.count, 60);
    EXPECT_EQ(Read(c0, 8, 512, 1).record.count, 0);
}

TEST_F(LineTest, PlugLoopsOnlyWhenFitted) {
    // Port 0 has a DB9 plug, port 1 none, board 1 none at all.
    struct Case {
        const ControllerBytes* c;
        int port;
        bool internal;
        int expect;
    } cases[] = {{&c0, 0, false, 64}, {&c0, 1, false, 0}, {&c0, 1, true, 64}, {&c1, 5, false, 0}, {&c1, 5, true, 64}};
    for (const Case& c : cases) {
        SetUpPort(*c.c, c.port, 0, c.internal);
        SendAndWait(*c.c, c.port, Block(64), static_cast<int64_t>(64 * ByteUs(0)) + 5);
        FifoCounts n = Counts(*c.c, c.port);
        EXPECT_EQ(n.rx, c.expect) << c.port << " internal " << c.internal;
        EXPECT_EQ(n.tx, 0) << "bytes leave the transmit FIFO whether or not they come back";
    }
}

TEST_F(LineTest, InterfaceModeZeroCutsThePlugButNotTheInternalLoop) {
    SetUpPort(c0, 0, 0, false);
    ASSERT_EQ(PortCall(c0, ReqSetIntfMode, 0, 0).result, 0);
    SendAndWait(c0, 0, Block(10), 1000);
    // Interface mode 0 cuts the DB9 plug, so nothing comes back until the internal loop is
    // switched on.
    EXPECT_EQ(Counts(c0, 0).rx, 0);
    ASSERT_EQ(PortCall(c0, ReqSetInternalLoopback, 0, 1).result, 0);
    SendAndWait(c0, 0, Block(10), 1000);
    EXPECT_EQ(Counts(c0, 0).rx, 10);
}

TEST_F(LineTest, LocalLoopCommandLoopsLikeTheInternalLoop) {
    SetUpPort(c1, 3, 0, false);
    ASSERT_EQ(Channel(c1, 3, CmdEnableLocalLoop).result, 0);
    SendAndWait(c1, 3, Block(10), 1000);
    EXPECT_EQ(Counts(c1, 3).rx, 10);
    ASSERT_EQ(Channel(c1, 3, CmdDisableLocalLoop).result, 0);
    SendAndWait(c1, 3, Block(10), 1000);
    // Once the local loop is disabled, the second batch does not come back. The count stays at the
    // 10 left from the first batch, which were never read.
    EXPECT_EQ(Counts(c1, 3).rx, 10);
}

TEST_F(LineTest, FlushesEmptyTheirOwnFifoOnly) {
    SetUpPort(c0, 9, 47, true);
    ASSERT_EQ(Write(c0, 9, Block(100)).result, 0);
    // At 19200 baud, 30.5 byte times bring back 30 bytes. The flush then drops the rest, including
    // the byte half sent, which never arrives.
    AdvanceUs(static_cast<int64_t>(ByteUs(47) * 30.5));
    ASSERT_EQ(Channel(c0, 9, CmdFlushTxFifo).result, 0);
    FifoCounts n = Counts(c0, 9);
    EXPECT_EQ(n.tx, 0);
    EXPECT_EQ(n.rx, 30);
    AdvanceUs(100000);
    EXPECT_EQ(Counts(c0, 9).rx, 30);  // nothing more arrives after the flush
    ASSERT_EQ(Channel(c0, 9, CmdFlushRxFifo).result, 0);
    EXPECT_EQ(Counts(c0, 9).rx, 0);
}

TEST_F(LineTest, StoppedTransmitterHoldsItsBytesAndStoppedReceiverDropsThem) {
    SetUpPort(c0, 10, 0, true);
    ASSERT_EQ(Channel(c0, 10, CmdDisableTransmitter).result, 0);
    ASSERT_EQ(Write(c0, 10, Block(20)).result, 0);
    AdvanceUs(100000);
    FifoCounts held = Counts(c0, 10);
    EXPECT_EQ(held.tx, 20);
    EXPECT_EQ(held.rx, 0);
    ASSERT_EQ(Channel(c0, 10, CmdEnableTransmitter).result, 0);
    // The 20 held bytes leave only once the transmitter is enabled again, taking their full wire
    // time.
    AdvanceUs(static_cast<int64_t>(ByteUs(0) * 20) + 5);
    EXPECT_EQ(Counts(c0, 10).rx, 20);

    // kAllPorts applies the command to every port. The 20 bytes still in the receive FIFO stay
    // there, and the next 20 leave the transmit FIFO but are dropped.
    ASSERT_EQ(Channel(c0, kAllPorts, CmdDisableReceiveProcessor).result, 0);
    SendAndWait(c0, 10, Block(20), 1000);
    FifoCounts dropped = Counts(c0, 10);
    EXPECT_EQ(dropped.rx, 20);
    EXPECT_EQ(dropped.tx, 0);
    ASSERT_EQ(Channel(c0, 10, CmdEnableReceiveProcessor).result, 0);
    SendAndWait(c0, 10, Block(5), 1000);
    // The 20 bytes kept from before plus 5 new ones make 25.
    EXPECT_EQ(Counts(c0, 10).rx, 25);
}

TEST_F(LineTest, StripNullsDropsZeroBytes) {
    SetUpPort(c0, 11, 0, true);
    ASSERT_EQ(Channel(c0, 11, CmdEnableStripNulls).result, 0);
    // The zero bytes are dropped on receive: {0, 1, 0, 2, 0} is read back as {1, 2}.
    SendAndWait(c0, 11, {0, 1, 0, 2, 0}, 1000);
    EXPECT_EQ(Read(c0, 11, 10).data, (std::vector<uint8_t>{1, 2}));
    ASSERT_EQ(Channel(c0, 11, CmdDisableStripNulls).result, 0);
    SendAndWait(c0, 11, {0, 1}, 1000);
    EXPECT_EQ(Read(c0, 11, 10).data, (std::vector<uint8_t>{0, 1}));
}

TEST_F(LineTest, PriorityBytesTravelApart) {
    SetUpPort(c0, 12, 0, true);
    ASSERT_EQ(Write(c0, 12, Block(300)).result, 0);
    const std::vector<uint8_t> prio = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18};
    for (uint8_t b : prio) {
        int moved = 0;
        // The priority flag in the fifth argument matches the priority reads below. Each byte is
        // sent while the 300 ordinary bytes may still be in flight, and the 10 ms wait lets it
        // arrive.
        ASSERT_EQ(Write(c0, 12, {b}, 0, 1, &moved).result, 0);
        EXPECT_EQ(moved, 1);
        AdvanceUs(10000);
    }
    FifoCounts n = Counts(c0, 12);
    EXPECT_EQ(n.rx, 300) << "priority bytes never count in the receive FIFO";
    ReadBack p = Read(c0, 12, 8, 0, 1);
    ASSERT_EQ(p.res.result, 0);
    EXPECT_EQ(p.data, prio);
    EXPECT_EQ(p.status, std::vector<uint8_t>(8, 0));
    EXPECT_EQ(Read(c0, 12, 512).data, Block(300));
    // Reading the eight priority bytes emptied their queue.
    EXPECT_EQ(Read(c0, 12, 8, 0, 1).record.count, 0);
}

TEST_F(LineTest, PriorityBytesNeedALoopToo) {
    SetUpPort(c0, 1, 0, false);  // no plug on port 1
    // Port 1 has no plug, and the internal loop is off, so the priority byte is lost.
    ASSERT_EQ(Write(c0, 1, {0x55}, 0, 1).result, 0);
    AdvanceUs(1000);
    EXPECT_EQ(Read(c0, 1, 8, 0, 1).record.count, 0);
}

TEST_F(LineTest, TransmitFifoTakesWhatFits) {
    // 921600 / 18342 is about 50 baud, so the FIFO only fills during the loop.
    SetUpPort(c1, 0, 18341, false);  // 50 baud: nothing leaves meanwhile
    int moved = 0;
    int total = 0;
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(Write(c1, 0, Block(512), 2, 0, &moved).result, 0);
        total += moved;
        // 128 full writes fill the FIFO at 65536 bytes. The 129th moves 0, which ends the loop,
        // and the 200 bound only guards against a FIFO that never fills.
        if (moved < 512) break;
    }
    EXPECT_EQ(total, 65536);
    EXPECT_EQ(Counts(c1, 0).tx, 65536);
}

TEST_F(LineTest, GlobalResetEmptiesEveryPort) {
    for (int port : {0, 20, 31}) {
        SetUpPort(c0, port, 0, true);
        SendAndWait(c0, port, Block(10), 1000);
    }
    // A global reset issued on port 0 empties the receive FIFOs of all the ports used here. A
    // channel reset is checked on its own port only.
    ASSERT_EQ(Channel(c0, 0, CmdGlobalReset).result, 0);
    for (int port : {0, 20, 31}) EXPECT_EQ(Counts(c0, port).rx, 0) << port;
    SetUpPort(c0, 20, 0, true);
    SendAndWait(c0, 20, Block(10), 1000);
    ASSERT_EQ(Channel(c0, 20, CmdChannelReset).result, 0);
    EXPECT_EQ(Counts(c0, 20).rx, 0);
}

TEST_F(LineTest, ManyPortsRunSideBySide) {
    // Every port of a 32-port board looping at once keeps its own bytes.
    for (int port = 0; port < 32; ++port) {
        // Even ports run at 115200 and odd ports at 921600. The wait of 512 byte times at the
        // slower rate covers both.
        SetUpPort(c0, port, port % 2 ? 0 : 7, true);
        ASSERT_EQ(Write(c0, port, Block(512, static_cast<uint8_t>(port))).result, 0);
    }
    AdvanceUs(static_cast<int64_t>(512 * ByteUs(7)) + 10);
    for (int port = 0; port < 32; ++port) {
        EXPECT_EQ(Read(c0, port, 512).data, Block(512, static_cast<uint8_t>(port))) << port;
    }
}

}  // namespace
}  // namespace modeltest
