// The device node's own calls in the model: the rack's open and mapping
// faults, and the trace lines of open, close and mmap.
#include <fcntl.h>
#include <sys/mman.h>

#include "model_test_support.h"

namespace modeltest {
namespace {

using tidesim::NodeCall;

class NodeCallTest : public ModelTest {
protected:
    // Rack puts the given fault list at the top level of a one-board rack.
    void Rack(const std::string& topFaults) {
        LoadRack(R"({"controllers": [{"devID": 67}], "faults": )" + topFaults + "}");
    }
    // Errnos makes the given number of node calls and collects the errno each returns, where 0
    // means no fault. Entry i is call i+1.
    std::vector<int> Errnos(NodeCall call, int calls) {
        std::vector<int> out;
        for (int i = 0; i < calls; ++i) out.push_back(tidesim::NodeCallFault(call));
        return out;
    }
};

// A fault with neither nth nor from hits every call. nth hits only that call, and from hits that
// call and every later one. errno is given by name or by number. A request fault such as
// ReqPciFind's leaves the node calls alone. Each case reloads the rack, and the expected tables
// show call counting starting over at 1 after each load.
TEST_F(NodeCallTest, FaultsPickTheirCallAndItsNumber) {
    struct Case {
        const char* faults;
        std::vector<int> opens, maps;  // errno of calls 1..4
    } cases[] = {
        {"[]", {0, 0, 0, 0}, {0, 0, 0, 0}},
        {R"([{"req": "mmap", "errno": "ENOMEM"}])", {0, 0, 0, 0}, {ENOMEM, ENOMEM, ENOMEM, ENOMEM}},
        {R"([{"req": "mmap", "nth": 2, "errno": "EIO"}])", {0, 0, 0, 0}, {0, EIO, 0, 0}},
        {R"([{"req": "open", "from": 3, "errno": 2}])", {0, 0, ENOENT, ENOENT}, {0, 0, 0, 0}},
        {R"([{"req": "open", "nth": 1, "errno": "EBUSY"}, {"req": "ReqPciFind", "errno": "EIO"}])",
         {EBUSY, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.faults);
        Rack(k.faults);
        EXPECT_EQ(Errnos(NodeCall::Open, 4), k.opens);
        EXPECT_EQ(Errnos(NodeCall::Map, 4), k.maps);
        EXPECT_EQ(Errnos(NodeCall::Close, 2), (std::vector<int>{0, 0})) << "a close never fails by fault";
    }
}

// Delays add up on the virtual clock: 250000 µs from the mmap and then 1000 µs from the open,
// 251000 µs in all. The open fault carries both a delay and an errno, and both take effect.
TEST_F(NodeCallTest, DelaysRunOnTheVirtualClock) {
    Rack(R"([{"req": "mmap", "delayUs": 250000}, {"req": "open", "delayUs": 1000, "errno": "EIO"}])");
    EXPECT_EQ(tidesim::NodeCallFault(NodeCall::Map), 0);
    EXPECT_EQ(SleptUs(), 250000);
    EXPECT_EQ(tidesim::NodeCallFault(NodeCall::Open), EIO);
    EXPECT_EQ(SleptUs(), 251000);
}

// Open puts the fd-like result in value and the flags in decimal in value2, then adds the flags
// again in hex at the end. Mmap puts the length in value and adds length, offset, prot and flags.
// Close puts the fd in value and reports res 0. The tid is taken from the first line and expected
// on all four, since one thread wrote them.
TEST_F(NodeCallTest, TraceLinesKeepTheFixedKeys) {
    EnableTrace(true);
    using tidesim::NodeCallFacts;
    tidesim::TraceNodeCall(NodeCallFacts{.call = NodeCall::Open, .nowUs = 1700000000000123LL, .fd = 7,
                                         .flags = O_RDWR | O_NONBLOCK, .result = 7});
    tidesim::TraceNodeCall(NodeCallFacts{.call = NodeCall::Open, .nowUs = 1700000000000124LL, .fd = -1,
                                         .flags = O_RDWR | O_NONBLOCK, .result = -1, .err = ENOENT});
    tidesim::TraceNodeCall(NodeCallFacts{.call = NodeCall::Map, .nowUs = 5, .fd = 7, .flags = MAP_SHARED,
                                         .prot = PROT_READ | PROT_WRITE, .length = 16384, .result = -1,
                                         .err = ENOMEM});
    tidesim::TraceNodeCall(NodeCallFacts{.call = NodeCall::Close, .nowUs = 6, .fd = 7});

    std::vector<std::string> lines = TraceLines();
    ASSERT_EQ(lines.size(), 4u);
    const std::string tid = TraceField(lines[0], "tid");
    EXPECT_NE(tid, "");
    char flags[16];
    std::snprintf(flags, sizeof flags, "0x%x", O_RDWR | O_NONBLOCK);
    EXPECT_EQ(lines[0], "t=1700000000000123 tid=" + tid + " req=open ctl=-1 port=-1 cmd=-1 value=7 value2=" +
                            std::to_string(O_RDWR | O_NONBLOCK) + " res=7 errno=0 code=0x00000000 size=0 fd=7 flags=" +
                            flags);
    EXPECT_EQ(TraceField(lines[1], "res"), "-1");
    EXPECT_EQ(TraceField(lines[1], "errno"), std::to_string(ENOENT));
    EXPECT_EQ(TraceField(lines[1], "fd"), "-1");
    EXPECT_EQ(lines[2], "t=5 tid=" + tid + " req=mmap ctl=-1 port=-1 cmd=-1 value=16384 value2=0 res=-1 errno=" +
                            std::to_string(ENOMEM) + " code=0x00000000 size=0 fd=7 length=16384 offset=0 prot=0x3 flags=0x1");
    EXPECT_EQ(lines[3], "t=6 tid=" + tid +
                            " req=close ctl=-1 port=-1 cmd=-1 value=7 value2=0 res=0 errno=0 code=0x00000000 size=0 fd=7");
}

// Tracing is never enabled in this test, so even a traced close leaves no line.
TEST_F(NodeCallTest, NoTraceWhenTracingIsOff) {
    tidesim::NodeCallFacts close;
    close.call = NodeCall::Close;
    tidesim::TraceNodeCall(close);
    EXPECT_TRUE(TraceLines().empty());
}

// Node-call faults are accepted only at the top level. There they take no port, set or fill. A
// close cannot be faulted, and a top-level fault must name open or mmap.
TEST_F(NodeCallTest, MistakesAreRefused) {
    struct Case {
        const char* rack;
        const char* mentions;
    } cases[] = {
        {R"({"controllers": [{"devID": 67, "faults": [{"req": "mmap", "errno": 12}]}]})", "top-level"},
        {R"({"controllers": [], "faults": [{"req": "mmap", "port": 1, "errno": 12}]})", "faults[0].port"},
        {R"({"controllers": [], "faults": [{"req": "open", "set": {"count": 1}}]})", "faults[0].set"},
        {R"({"controllers": [], "faults": [{"req": "open", "errno": 5, "fill": true}]})", "faults[0].fill"},
        {R"({"controllers": [], "faults": [{"req": "close", "errno": 5}]})", "close"},
        {R"({"controllers": [], "faults": [{"req": "ReqGetMdmsig", "errno": 5}]})", "open and mmap"},
    };
    for (const auto& k : cases) {
        std::string err = LoadRackError(k.rack);
        EXPECT_NE(err.find(k.mentions), std::string::npos) << k.rack << " -> " << err;
    }
}

}  // namespace
}  // namespace modeltest
