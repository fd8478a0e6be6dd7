// Bad plugs: lost, altered and late bytes, the same in every run of a seed.
#include "model_test_support.h"

namespace modeltest {
namespace {

class PlugFaultTest : public ModelTest {
protected:
    ControllerBytes c{0};
    // Loop loads a rack with the given seed and plug and sets up port 0. It sends bytes 0..n-1
    // (wrapping at 256), waits waitUs on the clock, and reads back up to 512 bytes.
    std::vector<uint8_t> Loop(const std::string& plug, uint32_t seed, int n, int64_t waitUs) {
        LoadRack(R"({"seed": )" + std::to_string(seed) + R"(, "controllers": [{"devID": 67, "plug": )" + plug + "}]}");
        SetUpPort(c, 0, 0, false);
        std::vector<uint8_t> sent(n);
        for (int i = 0; i < n; ++i) sent[i] = static_cast<uint8_t>(i);
        SendAndWait(c, 0, sent, waitUs);
        return Read(c, 0, 512).data;
    }
};

// A drop rate of 0.1 on 500 bytes should lose about 50, hence the bounds 400–490. The same seed
// must give the same bytes.
TEST_F(PlugFaultTest, DroppingPlugLosesSomeBytesRepeatably) {
    const std::string plug = R"({"type": "DB9", "drop": 0.1})";
    std::vector<uint8_t> a = Loop(plug, 3, 500, 10000);
    std::vector<uint8_t> b = Loop(plug, 3, 500, 10000);
    EXPECT_EQ(a, b);
    EXPECT_LT(a.size(), 490u);
    EXPECT_GT(a.size(), 400u);
    // What arrives keeps its order: it is what was sent with gaps.
    size_t next = 0;
    // This scan walks the sent sequence and advances on each match. If it consumes every received
    // byte, the received bytes are an in-order subsequence of what was sent.
    for (int i = 0; i < 500 && next < a.size(); ++i) {
        if (a[next] == static_cast<uint8_t>(i)) ++next;
    }
    EXPECT_EQ(next, a.size());
    std::vector<uint8_t> other = Loop(plug, 4, 500, 10000);
    EXPECT_NE(a, other) << "another seed, another run";
}

TEST_F(PlugFaultTest, CorruptingPlugAltersBytes) {
    // A corrupt rate of 0.2 on 500 bytes should alter about 100, hence 50–150. Corruption never
    // changes the length.
    std::vector<uint8_t> got = Loop(R"({"type": "DB9", "corrupt": 0.2})", 1, 500, 10000);
    ASSERT_EQ(got.size(), 500u);
    int altered = 0;
    for (int i = 0; i < 500; ++i) altered += got[i] != static_cast<uint8_t>(i);
    EXPECT_GT(altered, 50);
    EXPECT_LT(altered, 150);
    // At rate 1.0, every one of the 10 bytes arrives, and each differs from what was sent.
    EXPECT_EQ(Loop(R"({"type": "DB9", "corrupt": 1.0})", 1, 10, 1000).size(), 10u);
    std::vector<uint8_t> all = Loop(R"({"type": "DB9", "corrupt": 1.0})", 1, 10, 1000);
    for (int i = 0; i < 10; ++i) EXPECT_NE(all[i], i);
}

// SendAndWait has already spent 1000 µs. 1000 + 198000 = 199000 µs is still short of the 200000 µs
// delay. The next 2000 µs passes it, and all 3 bytes arrive together.
TEST_F(PlugFaultTest, DelayingPlugHoldsBytesBack) {
    LoadRack(R"({"controllers": [{"devID": 67, "plug": {"type": "DB25", "delayUs": 200000}}]})");
    SetUpPort(c, 0, 0, false);
    SendAndWait(c, 0, {1, 2, 3}, 1000);
    EXPECT_EQ(Counts(c, 0).rx, 0);
    AdvanceUs(198000);  // 199 ms after the write
    EXPECT_EQ(Counts(c, 0).rx, 0);
    AdvanceUs(2000);
    EXPECT_EQ(Counts(c, 0).rx, 3);
    EXPECT_EQ(Read(c, 0, 8).data, (std::vector<uint8_t>{1, 2, 3}));
    // The internal loop does not pass through the plug.
    ASSERT_EQ(PortCall(c, ReqSetInternalLoopback, 0, 1).result, 0);
    // With the internal loop on, the byte is counted within the 1 ms wait, well short of the 200
    // ms plug delay.
    SendAndWait(c, 0, {4}, 1000);
    EXPECT_EQ(Counts(c, 0).rx, 1);
}

TEST_F(PlugFaultTest, DroppingPlugLosesEveryByteAtOne) {
    EXPECT_TRUE(Loop(R"({"type": "DB9", "drop": 1})", 1, 100, 10000).empty());
}

}  // namespace
}  // namespace modeltest
