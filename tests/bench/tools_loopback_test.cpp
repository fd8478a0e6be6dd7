// The single-port loopback against simulated boards: the questions and their
// re-asking, which ports run, the pattern bytes each block carries, the FIFO
// resets, and what a bad block shows (time-out, dumps, first differing byte,
// difference report, the FAIL question), from scripted answers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench_sim_fixture.h"
#include "single_port_loopback.h"
#include "stdio_script.h"

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// The ANSI sequence that clears the screen and moves the cursor home; the tool prints it and the
// title before every question, so the expected transcripts repeat both before each prompt.
const std::string kClear = "\33[2J\33[1;1H";
const std::string kTitle = "\n Single Port Loopback\n\n\n";
// Printed after the "FAIL at block" line of a bad block; the answer is read from Answers::after.
const std::string kFailQuestion = " Enter 'Q' to Quit, Enter to continue: ";

// The answers to the seven questions, in order; `pattern` carries the answer
// to the pattern question and, on the following lines, its seed or bytes.
struct Answers {
    // The defaults give a short run: the first port, internal loopback, 921600 baud, incrementing
    // bytes, and two 16-byte blocks without FIFO resets, so each test sets only the answers it is
    // about.
    std::string port = "1";
    std::string mode = "3";
    std::string baud = "921600";
    std::string pattern = "1";
    std::string size = "16";
    std::string blocks = "2";
    std::string reset = "";
    std::string after = "";  // answers to the FAIL questions

    // Each answer gets its own newline, but `after` is appended as it stands and must carry its
    // own. An answer may hold a newline itself to answer a repeated question: baud "12345\n" first
    // gives the rejected rate and then an empty line that takes the default.
    std::string Text() const {
        return port + "\n" + mode + "\n" + baud + "\n" + pattern + "\n" + size + "\n" + blocks + "\n" + reset +
               "\n" + after;
    }
};

// Each test loads a simulated rack before Run, and each case in a loop loads its own, so traces
// and card statistics start fresh.
class LoopbackTest : public BenchSimTest {
protected:
    // Runs the test on the first card; returns everything it printed.
    std::string Run(const Answers& answers) {
        // Stdin is scripted before the run so every question reads the next scripted line instead
        // of blocking on the terminal.
        ScriptStdin(answers.Text());
        ArmExitGuard(true);
        // The capture starts after the guard is armed and is collected before it is disarmed, so
        // every line the run prints, including the FAIL questions, ends up in the returned text.
        CaptureStdout();
        RunSinglePortLoopback(DeviceFd, &Controllers[0]);
        std::string out = GetCapturedStdout();
        ArmExitGuard(false);
        return out;
    }

    // What the run printed after its settings line.
    static std::string Blocks(const std::string& out) {
        // The settings line is the first text holding "port="; everything after its newline is the
        // per-block output. For example "...resetfifos=0\nport  1 block   1:  OK\n" yields "port
        // 1 block   1:  OK\n".
        size_t at = out.find("port=");
        if (at == std::string::npos) return "(no settings line)";
        return out.substr(out.find('\n', at) + 1);
    }

    static std::string SettingsLine(const std::string& out) {
        size_t at = out.find("port=");
        if (at == std::string::npos) return "(no settings line)";
        // The result is the settings line without its newline, so tests can compare it whole or
        // search it for one field.
        return out.substr(at, out.find('\n', at) - at);
    }

    // The data of every block written, as hex, with its port.
    struct Written {
        // The port as traced, 0-based: the operator's port 5 appears here as 4.
        int port;
        std::string hex;
    };
    static std::vector<Written> Writes() {
        std::vector<Written> out;
        for (const SimTraceLine& l : Requests("ReqWriteData")) {
            // The request's "asked" count is the block size; only that many bytes of data are
            // taken from the trace.
            int count = std::stoi(Extra(l, "asked"));
            // The traced request is read as hex text whose data starts 32 characters in, two
            // characters per byte, so a 4-byte block yields 8 characters such as "55aa55aa".
            out.push_back({l.port, l.raw.substr(32, static_cast<size_t>(count) * 2)});
        }
        return out;
    }

    // Per port, the order of the requests that change its line or move data:
    // "loop1", "mode5", "baud", "flushtx", "flushrx", "write", "read".
    static std::vector<std::string> Steps(int port) {
        std::vector<std::string> out;
        // Each request maps to at most one step, and requests not listed (for example FIFO-count
        // polls) are skipped, so the list shows order only, not timing or polling.
        for (const SimTraceLine& l : SimTrace()) {
            if (l.port != port) continue;
            if (l.req == "ReqSetInternalLoopback") out.push_back("loop" + std::to_string(l.value));
            if (l.req == "ReqSetIntfMode") out.push_back("mode" + std::to_string(l.value));
            if (l.req == "ReqSetBaudDivisor") out.push_back("baud");
            // Channel command 1 is recorded as the transmit flush and command 0 as the receive
            // flush.
            if (l.req == "ReqChannelCommand" && l.cmd == 1) out.push_back("flushtx");
            if (l.req == "ReqChannelCommand" && l.cmd == 0) out.push_back("flushrx");
            if (l.req == "ReqWriteData") out.push_back("write");
            if (l.req == "ReqReadData") out.push_back("read");
        }
        return out;
    }
};

std::string Hex(const std::vector<int>& bytes) {
    std::string out;
    char two[3];
    for (int b : bytes) {
        // Only the low byte is printed, so values above 255 from rand() or from 0..511 counters
        // give two digits: 0x1ff becomes "ff". The 3-byte buffer holds the two digits and the
        // terminator.
        snprintf(two, sizeof two, "%02x", b & 0xff);
        out += two;
    }
    return out;
}

TEST_F(LoopbackTest, QuestionsAndOnePassingPort) {
    Load(RackOf({{0x43}}));
    Answers a;
    // Port 5 of a 16-port card; the empty mode and baud answers take the bracketed defaults 3 and
    // 115200.
    a.port = "5";
    a.mode = "";
    a.baud = "";
    a.pattern = "4";
    a.size = "4";
    a.blocks = "3";
    std::string out = Run(a);
    EXPECT_EQ(out, kClear + kTitle + " Enter port number (0-16 0==all) [0]: " + kClear + kTitle +
                       "   0 - RS232\n   1 - RS422\n   2 - RS485 test\n   3 - Internal Loopback\n\n"
                       " Enter number of desired mode [3]: " +
                       kClear + kTitle + " Enter baud rate [115200]: " + kClear + kTitle +
                       "   0 - Pseudo-random\n   1 - Incrementing bytes\n   2 - Walking 1's\n   3 - Walking 0's\n"
                       "   4 - 55 AA 55 AA\n   5 - 00 FF 00 FF\n   6 - user specified\n\n"
                       " Enter number of pattern [0]: " +
                       kClear + kTitle + " Enter size of test block (1-512) [512]: " + kClear + kTitle +
                       " Enter number of blocks (0==forever) [16]: " + kClear + kTitle +
                       " Reset FIFOs for each block? y/[n]: "
                       "port=5 baud=115200 mode=3 pattern=4 seed=0 blocksize=4 resetfifos=0\n"
                       "port  5 block   1:  OK\n"
                       "port  5 block   2:  OK\n"
                       "port  5 block   3:  OK\n");
    // Port 5 alone (0-based 4), in internal loopback at the default rate.
    auto writes = Writes();
    ASSERT_EQ(writes.size(), 3u);
    for (const Written& w : writes) EXPECT_EQ(w.port, 4);
    // The 55 AA pattern starts one byte later on each block: block 1 starts 55, block 2 starts aa,
    // and block 3 starts 55 again.
    EXPECT_EQ(writes[0].hex, "55aa55aa");
    EXPECT_EQ(writes[1].hex, "aa55aa55");
    EXPECT_EQ(writes[2].hex, "55aa55aa");
    // The rate and loop are set and both FIFOs flushed once before the first block; with the reset
    // answer empty, later blocks are only written and read.
    EXPECT_EQ(Steps(4), (std::vector<std::string>{"baud", "loop1", "flushtx", "flushrx", "write", "read", "write",
                                                  "read", "write", "read"}));
    auto divisors = Requests("ReqSetBaudDivisor");
    ASSERT_EQ(divisors.size(), 1u);
    EXPECT_EQ(divisors[0].value, 7);  // 921600 / (7 + 1) = 115200
    // No failed block leaves the card's failure count at zero.
    EXPECT_EQ(CardStatsTable[0].failed, 0);
}

TEST_F(LoopbackTest, PortZeroRunsEveryPortInTurn) {
    Load(RackOf({{0x43}}));
    Answers a;
    a.port = "0";
    std::string out = Run(a);
    // Port 0 means all ports, and the settings line then shows the card's port count, 16 for this
    // card.
    EXPECT_EQ(SettingsLine(out), "port=16 baud=921600 mode=3 pattern=1 seed=0 blocksize=16 resetfifos=0");
    std::string expected;
    for (int p = 1; p <= 16; ++p) {
        char line[64];
        for (int b = 1; b <= 2; ++b) {
            snprintf(line, sizeof line, "port %2d block %3d:  OK\n", p, b);
            expected += line;
        }
    }
    EXPECT_EQ(Blocks(out), expected);
    auto writes = Writes();
    ASSERT_EQ(writes.size(), 32u);
    // Two blocks per port in port order: writes 0 and 1 belong to port 0, writes 2 and 3 to port
    // 1, and so on.
    for (size_t i = 0; i < writes.size(); ++i) EXPECT_EQ(writes[i].port, static_cast<int>(i / 2)) << i;
    // Every port has the rate before the first block of any port.
    auto divisors = Requests("ReqSetBaudDivisor");
    ASSERT_EQ(divisors.size(), 16u);
    // All 16 rates are set before the first block of any port is written, not port by port between
    // the tests.
    EXPECT_LT(divisors.back().timeUs, Requests("ReqWriteData").front().timeUs);
}

TEST_F(LoopbackTest, RateNotInTheTableIsAskedAgain) {
    // This card has four ports, as the settings line "port=4" shows.
    Load(RackOf({{0x67}}));
    Answers a;
    a.port = "0";
    a.baud = "12345\n";  // then an empty answer: 115200
    a.blocks = "1";
    std::string out = Run(a);
    // The rejected rate is named after the prompt, and the screen is cleared before the question
    // is asked again.
    EXPECT_NE(out.find(" Enter baud rate [115200]: invalid baud rate: 12345\n" + kClear + kTitle +
                       " Enter baud rate [115200]: "),
              std::string::npos)
        << out;
    EXPECT_EQ(SettingsLine(out), "port=4 baud=115200 mode=3 pattern=1 seed=0 blocksize=16 resetfifos=0");
    // Only the accepted rate reached the ports: all four of them.
    auto divisors = Requests("ReqSetBaudDivisor");
    // The rejected 12345 never reached a port: each of the four ports got exactly one divisor, 7,
    // for 115200.
    ASSERT_EQ(divisors.size(), 4u);
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(divisors[static_cast<size_t>(p)].port, p);
        EXPECT_EQ(divisors[static_cast<size_t>(p)].value, 7);
    }
}

TEST_F(LoopbackTest, ModeAnswersSetTheLineOrTheInternalLoop) {
    struct Case {
        const char* mode;
        std::vector<std::string> steps;
    };
    // RS232, RS422 and RS485 turn the internal loop off and set interface modes 1, 2 and 5.
    // Internal Loopback turns the loop on and sends no mode request at all.
    const Case cases[] = {
        {"0", {"baud", "loop0", "mode1", "flushtx", "flushrx", "write", "read"}},
        {"1", {"baud", "loop0", "mode2", "flushtx", "flushrx", "write", "read"}},
        {"2", {"baud", "loop0", "mode5", "flushtx", "flushrx", "write", "read"}},
        {"3", {"baud", "loop1", "flushtx", "flushrx", "write", "read"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Load(RackOf({{0x67}}));
        Answers a;
        a.port = "2";
        a.mode = c.mode;
        a.blocks = "1";
        std::string out = Run(a);
        EXPECT_EQ(Blocks(out), "port  2 block   1:  OK\n");
        // The operator's port 2 is traced as port 1.
        EXPECT_EQ(Steps(1), c.steps);
    }
}

TEST_F(LoopbackTest, PatternBytesOfEachBlock) {
    struct Case {
        const char* name;
        std::string pattern;  // the answer and what follows it
        int size;
        std::vector<std::string> blocks;  // hex of blocks 1, 2, 3
    };
    // Each pattern advances by one step per block. Incrementing block 2 starts at 01, walking ones
    // at 02, and walking zeros at fd. User bytes repeat cyclically over the block and start one
    // entry later on each block: 01 02 03 gives 01020301020301 first, then 02030102030102.
    const Case cases[] = {
        {"incrementing", "1", 4, {"00010203", "01020304", "02030405"}},
        {"walking ones", "2", 9, {"010204081020408001", "020408102040800102", "040810204080010204"}},
        {"walking zeros", "3", 3, {"fefdfb", "fdfbf7", "fbf7ef"}},
        {"55 aa", "4", 3, {"55aa55", "aa55aa", "55aa55"}},
        {"00 ff", "5", 3, {"00ff00", "ff00ff", "00ff00"}},
        {"user bytes", "6\n01 02 03", 7, {"01020301020301", "02030102030102", "03010203010203"}},
        {"user bytes after a line without any", "6\nxyz qq\n12 zz 34", 3, {"121212", "121212", "121212"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(RackOf({{0x67}}));
        Answers a;
        a.pattern = c.pattern;
        a.size = std::to_string(c.size);
        a.blocks = "3";
        std::string out = Run(a);
        auto writes = Writes();
        ASSERT_EQ(writes.size(), 3u) << out;
        for (size_t b = 0; b < 3; ++b) EXPECT_EQ(writes[b].hex, c.blocks[b]) << b;
        // All three blocks pass, so the patterns come back unchanged through the internal loop.
        EXPECT_EQ(CountOf(out, " OK\n"), 3) << out;
    }
}

TEST_F(LoopbackTest, UserBytesPromptReturnsForALineWithoutHex) {
    Load(RackOf({{0x67}}));
    Answers a;
    a.pattern = "6\nxyz qq\n12 zz 34";
    a.blocks = "1";
    std::string out = Run(a);
    const std::string prompt = kClear + kTitle + " Enter up to 16 hex byte values separated by spaces\n  > ";
    // The user-byte prompt is printed twice because the first line held no hex byte; the block
    // size stays at its default of 16.
    EXPECT_EQ(CountOf(out, prompt), 2) << out;
    EXPECT_EQ(SettingsLine(out), "port=1 baud=921600 mode=3 pattern=6 seed=0 blocksize=16 resetfifos=0");
}

TEST_F(LoopbackTest, IncrementingBlocksOf512) {
    Load(RackOf({{0x67}}));
    Answers a;
    // An empty size answer takes the 512 default.
    a.size = "";
    std::string out = Run(a);
    EXPECT_EQ(SettingsLine(out), "port=1 baud=921600 mode=3 pattern=1 seed=0 blocksize=512 resetfifos=0");
    auto writes = Writes();
    ASSERT_EQ(writes.size(), 2u);
    std::vector<int> first, second;
    for (int k = 0; k < 512; ++k) {
        first.push_back(k);
        second.push_back(k + 1);
    }
    // Hex masks each value to its low byte, so the counters 0..511 become 00..ff twice, and block
    // 2, starting at 1, wraps through 00 at its 256th byte.
    EXPECT_EQ(writes[0].hex, Hex(first));   // 00 .. ff twice
    EXPECT_EQ(writes[1].hex, Hex(second));  // 01 .. ff, 00 .. ff, 00
    EXPECT_EQ(Blocks(out), "port  1 block   1:  OK\nport  1 block   2:  OK\n");
}

TEST_F(LoopbackTest, PseudoRandomBytesRunOnAcrossBlocksAndPorts) {
    Load(RackOf({{0x67}}));
    Answers a;
    a.port = "0";
    // The seed is read from the line after the pattern answer and shown in the settings line.
    a.pattern = "0\n4711";
    a.size = "5";
    a.blocks = "2";
    std::string out = Run(a);
    EXPECT_EQ(SettingsLine(out), "port=4 baud=921600 mode=3 pattern=0 seed=4711 blocksize=5 resetfifos=0");
    // Reseeding the C library generator with the same seed after the run reproduces the stream
    // only if the tool seeded once and drew every byte in order. The 40 bytes are 4 ports × 2
    // blocks × 5 bytes.
    srand(4711);
    std::string expected;
    for (int i = 0; i < 4 * 2 * 5; ++i) expected += Hex({rand() & 0xff});
    std::string sent;
    for (const Written& w : Writes()) sent += w.hex;
    EXPECT_EQ(sent, expected);
}

TEST_F(LoopbackTest, BlockSizeZeroIsAskedAgain) {
    Load(RackOf({{0x67}}));
    Answers a;
    a.size = "0\n8";
    a.blocks = "1";
    std::string out = Run(a);
    const std::string prompt = kClear + kTitle + " Enter size of test block (1-512) [512]: ";
    // Size 0 is rejected without any message between the two prompts: they appear back to back.
    EXPECT_NE(out.find(prompt + prompt), std::string::npos) << out;
    EXPECT_EQ(SettingsLine(out), "port=1 baud=921600 mode=3 pattern=1 seed=0 blocksize=8 resetfifos=0");
}

TEST_F(LoopbackTest, ResetAnswerEmptiesTheFifosBeforeEveryBlock) {
    struct Case {
        const char* answer;
        int flag;
    };
    // Only a single Y or y turns resets on; "yes" counts as no, like an empty answer or n.
    const Case cases[] = {{"Y", 1}, {"y", 1}, {"", 0}, {"n", 0}, {"yes", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        Load(RackOf({{0x67}}));
        Answers a;
        a.reset = c.answer;
        std::string out = Run(a);
        EXPECT_NE(SettingsLine(out).find("resetfifos=" + std::to_string(c.flag)), std::string::npos);
        std::vector<std::string> expected = {"baud", "loop1", "flushtx", "flushrx"};
        for (int b = 0; b < 2; ++b) {
            // With resets on, each block gets its own transmit and receive flush after the one
            // pair sent during set-up.
            if (c.flag) expected.insert(expected.end(), {"flushtx", "flushrx"});
            expected.insert(expected.end(), {"write", "read"});
        }
        EXPECT_EQ(Steps(0), expected);
    }
}

TEST_F(LoopbackTest, DebugModeDumpsPassingBlocksToo) {
    Load(RackOf({{0x67}}));
    // With debug mode set, even a passing block shows its transmitted and received data, and the
    // screen is never cleared, not even before the questions.
    DebugMode = 1;
    Answers a;
    a.size = "4";
    a.blocks = "1";
    std::string out = Run(a);
    EXPECT_EQ(Blocks(out),
              "port  1 block   1: \n"
              "tx data [4]:\n0000: 00 01 02 03\n"
              "rx data [4]:\n0000: 00 01 02 03\n"
              " OK\n");
    EXPECT_EQ(out.find(kClear), std::string::npos);
}

// A block that comes back short, or with a byte changed, shows everything
// the operator needs and asks; Enter goes on with the next block.
TEST_F(LoopbackTest, BadBlocksAreShownAndTheOperatorDecides) {
    struct Case {
        const char* name;
        const char* fault;
        std::string lines;  // of block 1
    };
    // The sim drops the sixth byte. The first difference is at offset 5, where 05 was sent and 06
    // arrived, and the report then lines up the rest as a deletion: the first column is the
    // transmitted offset, the second the received one.
    const Case cases[] = {
        {"one byte lost in the middle", R"("dropOffsets": [5])",
         "timed out waiting for rx data. Expected 16 bytes, got 15 bytes\n"
         "\n"
         "tx data [16]:\n0000: 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f\n"
         "rx data [15]:\n0000: 00 01 02 03 04 06 07 08 09 0a 0b 0c 0d 0e 0f\n"
         "Rx/Tx count mismatch sent 16 bytes, received 15 bytes\n"
         "\n"
         "Data mismatch at byte 5 (5) tx=0x05 rx=0x06\n"
         "  tx: 00000101\n"
         "  rx: 00000110\n"
         "\n"
         "Position  Status Length    Data\n"
         "[  0   0] Match  [      5] 00 01 02 03 04\n"
         "[  5   5] Delete [      1] 05\n"
         "[  6   5] Match  [     10] 06 07 08 09 0a 0b 0c 0d 0e 0f\n"},
        {"the last byte lost: nothing differs within the shorter block", R"("dropLast": 1)",
         "timed out waiting for rx data. Expected 16 bytes, got 15 bytes\n"
         "\n"
         "tx data [16]:\n0000: 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f\n"
         "rx data [15]:\n0000: 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e\n"
         "Rx/Tx count mismatch sent 16 bytes, received 15 bytes\n"
         "\n"
         "Position  Status Length    Data\n"
         "[  0   0] Match  [     15] 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e\n"
         "[ 15  15] Delete [      1] 0f\n"},
        {"a byte changed", R"("xor": {"offset": 10, "value": 160})",
         "\n"
         "tx data [16]:\n0000: 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f\n"
         "rx data [16]:\n0000: 00 01 02 03 04 05 06 07 08 09 aa 0b 0c 0d 0e 0f\n"
         "\n"
         "Data mismatch at byte 10 (a) tx=0x0a rx=0xaa\n"
         "  tx: 00001010\n"
         "  rx: 10101010\n"
         "\n"
         "Position  Status Length    Data\n"
         "[  0   0] Match  [     10] 00 01 02 03 04 05 06 07 08 09\n"
         "[ 10  10] Change [  1   1] 0a ->  aa\n"
         "[ 11  11] Match  [      5] 0b 0c 0d 0e 0f\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The extra text is spliced into the controller's JSON after its devID, so it starts with
        // a comma; the fault hits only the first written block.
        Load(RackOf({{0x67, std::string(R"(, "faults": [{"req": "ReqWriteData", "nth": 1, )") + c.fault + "}]"}}));
        Answers a;
        a.after = "\n";  // Enter: on with the next block
        std::string out = Run(a);
        EXPECT_EQ(Blocks(out), "port  1 block   1: " + c.lines + "\n Port 1 FAIL at block 1\n" + kFailQuestion +
                                   "port  1 block   2:  OK\n");
        // One bad block counts one failure; block 2 still runs and passes after Enter.
        EXPECT_EQ(CardStatsTable[0].failed, 1);
    }
}

TEST_F(LoopbackTest, ReceiveCountAboveTheBufferIsAReadError) {
    // The driver reports 600 bytes waiting for a 512-byte block: the read
    // moves at most 512, and nothing is cleared, shown or compared past them.
    Load(RackOf({{0x67, R"(, "faults": [{"req": "ReqGetFifoCnt", "port": 0, "set": {"value2": 600}}])"}}));
    Answers a;
    a.size = "512";
    a.blocks = "1";
    a.after = "q\n";
    std::string out = Run(a);
    std::string blocks = Blocks(out);
    // rfind with position 0 matches only at the start, so this checks that the block's output
    // begins with these lines.
    EXPECT_EQ(blocks.rfind("port  1 block   1: timed out waiting for rx data. Expected 512 bytes, got 600 bytes\n"
                           "error reading rx data\n\ntx data [512]:\n",
                           0),
              0u)
        << blocks;
    EXPECT_NE(blocks.find("\nrx data [512]:\n"), std::string::npos);
    // A dump line for offset 0x200 would mean bytes past the 512-byte buffer were shown.
    EXPECT_EQ(blocks.find("\n0200:"), std::string::npos) << "no dump line past 512 bytes";
    // Long runs in the report show only their first and last eight bytes around "...". The 512
    // compared bytes all match, so the only difference listed is the count.
    EXPECT_NE(blocks.find("Rx/Tx count mismatch sent 512 bytes, received 600 bytes\n\n"
                          "Position  Status Length    Data\n"
                          "[  0   0] Match  [    512] 00 01 02 03 04 05 06 07 ... f8 f9 fa fb fc fd fe ff\n"
                          "\n Port 1 FAIL at block 1\n"),
              std::string::npos)
        << blocks;
    EXPECT_EQ(blocks.find("Data mismatch"), std::string::npos);
    auto reads = Requests("ReqReadData");
    ASSERT_EQ(reads.size(), 1u);
    // The read asked for the block size, not the 600 the driver reported.
    EXPECT_EQ(Extra(reads[0], "asked"), "512");
}

TEST_F(LoopbackTest, FailuresWithNothingToShowAskAtOnce) {
    struct Case {
        const char* name;
        std::string extra;  // controller keys
        std::string mode;
        std::string lines;  // of block 1, before the FAIL line
        int reads;
    };
    // A failed FIFO-count request ends the block without any text. With no plug and RS232 mode
    // nothing returns, whereas the internal loop would bring the bytes back. A failed write prints
    // its error and then still waits. None of the cases reads data, dumps or reports differences
    // before the FAIL question.
    const Case cases[] = {
        {"the FIFO count request fails", R"(, "faults": [{"req": "ReqGetFifoCnt", "nth": 1, "errno": "EIO"}])", "3",
         "", 0},
        {"nothing comes back", R"(, "plug": "none")", "0",
         "timed out waiting for rx data. Expected 16 bytes, got 0 bytes\n", 0},
        {"the write fails", R"(, "faults": [{"req": "ReqWriteData", "nth": 1, "errno": "EIO"}])", "3",
         "tx data error -1\ntimed out waiting for rx data. Expected 16 bytes, got 0 bytes\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(RackOf({{0x67, c.extra}}));
        Answers a;
        a.mode = c.mode;
        a.blocks = "1";
        a.after = "\n";
        std::string out = Run(a);
        EXPECT_EQ(Blocks(out), "port  1 block   1: " + c.lines + "\n Port 1 FAIL at block 1\n" + kFailQuestion);
        EXPECT_EQ(Requests("ReqReadData").size(), static_cast<size_t>(c.reads));
        EXPECT_EQ(CardStatsTable[0].failed, 1);
    }
}

TEST_F(LoopbackTest, WaitForTheBytesLastsAboutOneSecond) {
    Load(RackOf({{0x67, R"(, "plug": "none")"}}));
    Answers a;
    a.mode = "0";
    a.blocks = "1";
    a.after = "\n";
    Run(a);
    auto polls = Requests("ReqGetFifoCnt");
    // With nothing received, the tool polls the FIFO count exactly 100 times, at least 10 ms apart
    // and starting at least 10 ms after the write, so the wait spans at least a second.
    ASSERT_EQ(polls.size(), 100u);
    auto write = Requests("ReqWriteData");
    ASSERT_EQ(write.size(), 1u);
    EXPECT_GE(polls.front().timeUs - write[0].timeUs, 10000);
    EXPECT_GE(polls.back().timeUs - write[0].timeUs, 1000000);
    for (size_t i = 1; i < polls.size(); ++i) EXPECT_GE(polls[i].timeUs - polls[i - 1].timeUs, 10000) << i;
}

// The settings line is followed by 50 ms before the first port is set up:
// on the trace, between the last rate setting and the port's loop request.
// On a slow clock, so that a busy host cannot stretch a missing pause to it.
TEST_F(LoopbackTest, PausesAfterTheSettingsLine) {
    Load(RackOf({{0x67}}));
    SimSpeedScope slow(1);
    Answers a;
    a.blocks = "1";
    std::string out = Run(a);
    EXPECT_EQ(Blocks(out), "port  1 block   1:  OK\n");
    const std::vector<SimTraceLine> trace = SimTrace();
    size_t loop = 0;
    while (loop < trace.size() && trace[loop].req != "ReqSetInternalLoopback") ++loop;
    ASSERT_LT(loop, trace.size());
    ASSERT_GT(loop, 0u);
    EXPECT_EQ(trace[loop - 1].req, "ReqSetBaudDivisor");
    EXPECT_GE(trace[loop].timeUs - trace[loop - 1].timeUs, 50000);
}

TEST_F(LoopbackTest, QuitAnswerLeavesThePortOthersGoOn) {
    // Every block of port 2 comes back changed; port 1 and 3 are good.
    struct Case {
        const char* answer;
        int port2Blocks;
    };
    // Only a single q or Q leaves the port after its first bad block. "qq" and an empty answer go
    // on, so port 2 writes all three blocks.
    const Case cases[] = {{"q", 1}, {"Q", 1}, {"qq", 3}, {"", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        Load(RackOf({{0x67, R"(, "faults": [{"req": "ReqWriteData", "port": 1, "xor": {"offset": 0, "value": 1}}])"}}));
        Answers a;
        a.port = "0";
        a.blocks = "3";
        // Each answer is given three times so that every FAIL question port 2 can ask has a line;
        // unused lines are left unread.
        a.after = std::string(c.answer) + "\n" + c.answer + "\n" + c.answer + "\n";
        std::string out = Run(a);
        int port2 = 0;
        for (const Written& w : Writes()) port2 += w.port == 1;
        EXPECT_EQ(port2, c.port2Blocks);
        EXPECT_EQ(CountOf(out, " Port 2 FAIL at block "), c.port2Blocks);
        // Ports 3 and 4 run all three blocks after port 2 is left or finished; with port 1, that
        // makes nine passing blocks.
        EXPECT_EQ(CountOf(out, "port  3 block "), 3);
        EXPECT_EQ(CountOf(out, "port  4 block "), 3);
        EXPECT_EQ(CountOf(out, " OK\n"), 9);
        // Port 2 fails up to three blocks yet the card shows one failure, so the count does not
        // grow per block.
        EXPECT_EQ(CardStatsTable[0].failed, 1);
    }
}

TEST_F(LoopbackTest, NoBlockLimitRunsUntilTheOperatorLeaves) {
    // Block 40 comes back changed; only the operator's q ends the port.
    Load(RackOf({{0x67, R"(, "faults": [{"req": "ReqWriteData", "nth": 40, "xor": {"offset": 0, "value": 1}}])"}}));
    Answers a;
    // Zero blocks means no limit; only the q after the injected bad block ends the run.
    a.blocks = "0";
    a.size = "4";
    a.after = "q\n";
    std::string out = Run(a);
    EXPECT_NE(SettingsLine(out).find(" blocksize=4 "), std::string::npos);
    EXPECT_EQ(CountOf(out, " OK\n"), 39);
    EXPECT_NE(out.find(" Port 1 FAIL at block 40\n" + kFailQuestion), std::string::npos);
    // The run stops right at the 40th block: 39 passes, one failure, and no further write.
    EXPECT_EQ(Writes().size(), 40u);
}

}  // namespace
