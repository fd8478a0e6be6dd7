// Modem signals: the outputs come back on the inputs the plug wires them to.
#include "model_test_support.h"

namespace modeltest {
namespace {

// These are the bits of the modem word. DTR and RTS are the outputs that can be set; the other
// four are inputs.
constexpr int kDsr = 0x01, kDtr = 0x02, kRts = 0x04, kCts = 0x08, kCd = 0x10, kRi = 0x20;

class ModemTest : public ModelTest {
protected:
    ControllerBytes c{0};
};

// Each plug is loaded fresh, and port 3 starts with no signals. With both outputs set, the inputs
// are the union of what each output raises alone. For example, RJ11 gives kCts|kCd for DTR and
// nothing for RTS, so RTS alone reads back as just 0x04.
TEST_F(ModemTest, EachConnectorWiresItsPairs) {
    struct Case {
        const char* plug;
        int dtrGives;  // inputs raised by DTR alone
        int rtsGives;  // inputs raised by RTS alone
    } cases[] = {
        {"DB9", kDsr | kCd, kCts | kRi},
        {"DB25", kDsr | kCd, kCts | kRi},
        {"RJ45", kDsr | kCd, kCts},
        {"RJ11", kCts | kCd, 0},
        {"none", 0, 0},
    };
    for (const Case& k : cases) {
        LoadRack(std::string(R"({"controllers": [{"devID": 67, "plug": ")") + k.plug + "\"}]}");
        EXPECT_EQ(Modem(c, 3), 0) << k.plug;
        ASSERT_EQ(PortCall(c, ReqSetMdmsig, 3, kDtr).result, 0);
        EXPECT_EQ(Modem(c, 3), kDtr | k.dtrGives) << k.plug;
        ASSERT_EQ(PortCall(c, ReqSetMdmsig, 3, kRts).result, 0);
        EXPECT_EQ(Modem(c, 3), kRts | k.rtsGives) << k.plug;
        ASSERT_EQ(PortCall(c, ReqSetMdmsig, 3, kDtr | kRts).result, 0);
        EXPECT_EQ(Modem(c, 3), kDtr | kRts | k.dtrGives | k.rtsGives) << k.plug;
        EXPECT_EQ(Modem(c, 4), 0) << "other ports keep their own outputs";
    }
}

// Writing 0x13f keeps only the DTR and RTS bits and reads back as 0x06. With plug "none", no input
// echoes either output.
TEST_F(ModemTest, OnlyTheTwoOutputsCanBeSet) {
    LoadRack(R"({"controllers": [{"devID": 67, "plug": "none"}]})");
    ASSERT_EQ(PortCall(c, ReqSetMdmsig, 0, 0x3f | 0x100).result, 0);
    EXPECT_EQ(Modem(c, 0), kDtr | kRts);
    // The read-modify-write of the library: clearing DTR on a word read back.
    ASSERT_EQ(PortCall(c, ReqSetMdmsig, 0, (kDtr | kRts) & ~kDtr).result, 0);
    EXPECT_EQ(Modem(c, 0), kRts);
}

// Port 2 uses the DB25 wiring. DSR stuck high shows before any output is set. After DTR|RTS,
// everything DB25 raises appears except CTS, which is stuck low. Port 3 overrides the plug to
// "none", so only its stuck RI shows.
TEST_F(ModemTest, StuckInputsIgnoreTheOutputs) {
    LoadRack(R"({"controllers": [{"devID": 67, "plug": "DB25",
        "ports": {"2": {"stuck": {"CTS": 0, "DSR": 1}}, "3": {"plug": "none", "stuck": {"RI": 1}}}}]})");
    EXPECT_EQ(Modem(c, 2), kDsr);
    ASSERT_EQ(PortCall(c, ReqSetMdmsig, 2, kDtr | kRts).result, 0);
    EXPECT_EQ(Modem(c, 2), kDtr | kRts | kDsr | kCd | kRi);  // CTS held low
    EXPECT_EQ(Modem(c, 3), kRi);
}

// The reset is sent on channel 0, yet it also clears the outputs set on port 5.
TEST_F(ModemTest, ResetDropsTheOutputs) {
    LoadRack(R"({"controllers": [{"devID": 67, "plug": "DB9"}]})");
    ASSERT_EQ(PortCall(c, ReqSetMdmsig, 5, kDtr | kRts).result, 0);
    ASSERT_EQ(Channel(c, 0, CmdGlobalReset).result, 0);
    EXPECT_EQ(Modem(c, 5), 0);
}

}  // namespace
}  // namespace modeltest
