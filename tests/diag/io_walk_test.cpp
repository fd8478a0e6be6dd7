// TestAllPorts: the go-back answers and the walk through a card's ports.
#include <gtest/gtest.h>

#include <string>

#include "diag_sim_fixture.h"
#include "test_all_ports.h"

namespace {

constexpr int kQuad = 0x44;  // four ports, DB9

// The intro is compared byte for byte in the go-back test, so any change to the wording
// TestAllPorts prints must be copied here.
const std::string kIntro =
    "Using the provided loopback plug, walk through each of your ports\n"
    "as instructed. Ports are numbered from 1 through N, where N is the\n"
    "number of ports on your Tidewarden device. Quad and Octa\n"
    "products have a 'P' in front of the port number. (e.g. P1, P2, ...)\n\n";
// The walk test also uses this prompt as its starting point, so the port prompts found after it
// cannot come from the intro.
const std::string kFirstPrompt = "Press 'B' to go back now otherwise press <ENTER> to start: ";

// Ports are shown numbered from 1. For example, PortPrompt(3) ends with "port 3, and then press
// <enter>: ", which is the expected end of the output when B answers the third prompt.
std::string PortPrompt(int port) {
    return "\n\n>>> Attach the loopback plug to port " + std::to_string(port) + ", and then press <enter>: ";
}
std::string Passed(int port) { return "\nPASSED: Port " + std::to_string(port) + " is fully functional.\n"; }

class TestAllPortsTest : public DiagSimTest {
protected:
    // The base SetUp runs first and the rack is loaded next. Only then are the loaded type's modes
    // overwritten, so the override is not replaced by the rack's own type row.
    void SetUp() override {
        DiagSimTest::SetUp();
        LoadRack(DiagRack({kQuad}, "\"DB9\""));
        // RS422 only keeps each port's test short; the walk is what is tested.
        InstalledCardTypes[0].modes = 2;
    }
    // Standard input is scripted before capture starts, and each "\n" answers one prompt. The
    // value TestAllPorts returns is kept in result_ for the tests to check.
    std::string Walk(const std::string& input) {
        ScriptStdin(input);
        StartCapture();
        result_ = TestAllPorts(&InstalledCards[0], &InstalledCardTypes[0]);
        return StopCapture();
    }
    // Starts at -1 so that a test whose Walk never set it cannot pass by accident as 100 or 102.
    int result_ = -1;
};

class GoBackAnswerTest : public TestAllPortsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(GoBackAnswerTest, BAtTheFirstPromptGoesBackUntested) {
    // A lone b or B at the first prompt returns 102. The output stops right after the prompt, and
    // the empty simulator trace shows that no port was touched.
    const std::string out = Walk(std::string(GetParam()) + "\n");
    EXPECT_EQ(result_, 102);
    EXPECT_EQ(out, "\033c" + TitleBox("TEST ALL PORTS") + "\n\n" + kIntro + kFirstPrompt);
    EXPECT_TRUE(SimTrace().empty());
}

INSTANTIATE_TEST_SUITE_P(Answers, GoBackAnswerTest, ::testing::Values("b", "B"));

class StartAnswerTest : public TestAllPortsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(StartAnswerTest, AnyOtherAnswerWalksEveryPort) {
    // The answer line is followed by five more lines: one for each of the four port prompts and
    // one for the closing "press <ENTER> to continue".
    const std::string out = Walk(std::string(GetParam()) + "\n\n\n\n\n\n");
    EXPECT_EQ(result_, 100);
    size_t at = out.find(kFirstPrompt);
    ASSERT_NE(at, std::string::npos) << out;
    for (int port = 1; port <= 4; ++port) {
        // Each search starts where the previous match was found. This enforces the order: port n's
        // prompt, then its PASSED line, then port n+1's prompt.
        at = out.find(PortPrompt(port), at);
        ASSERT_NE(at, std::string::npos) << "port " << port << "\n" << out;
        at = out.find(Passed(port), at);
        ASSERT_NE(at, std::string::npos) << "port " << port << "\n" << out;
    }
    const std::string tail =
        "\nDONE testing all ports of this device!\n\n"
        "Use SHIFT + Page Up/Page Down to view results or press <ENTER> to continue: ";
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    // ChunkWrites counts ports from 0, while the prompts count from 1. Every port must have
    // received exactly four chunk writes.
    for (int port = 0; port < 4; ++port) EXPECT_EQ(ChunkWrites(port).size(), 4u) << port;
}

// "bb" and "Bx" walk the ports, which shows that only a lone b or B goes back.
INSTANTIATE_TEST_SUITE_P(Answers, StartAnswerTest, ::testing::Values("", "bb", "x", "Bx"));

TEST_F(TestAllPortsTest, BAtTheThirdPortGoesBackAfterTheFirstTwo) {
    // The first line starts the walk, the next two pass ports 1 and 2, and B answers the prompt
    // for port 3. PortTrace is zero-based, so traces 2 and 3 belong to ports 3 and 4, which must
    // stay untouched.
    const std::string out = Walk("\n\n\nB\n");
    EXPECT_EQ(result_, 102);
    EXPECT_NE(out.find(Passed(1)), std::string::npos) << out;
    EXPECT_NE(out.find(Passed(2)), std::string::npos) << out;
    EXPECT_EQ(out.find(Passed(3)), std::string::npos) << out;
    const std::string tail = PortPrompt(3);
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    EXPECT_TRUE(PortTrace(2).empty());
    EXPECT_TRUE(PortTrace(3).empty());
}

}  // namespace
