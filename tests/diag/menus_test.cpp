// The product and port menus' answers, the banner, the notice and the debug
// argument. No driver stands behind the descriptor here: the answers tested
// start no port test (those run end to end on the simulator).
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "banner.h"
#include "diag_fixture.h"
#include "menus.h"
#include "startup.h"

namespace {

class MenusTest : public DiagTest {
protected:
    void SetUp() override {
        DiagTest::SetUp();
        // DeviceFd is set to -1 here so no menu answer can reach a device. It is restored before
        // the base TearDown so that later tests see the original descriptor.
        savedFd_ = DeviceFd;
        DeviceFd = -1;
    }
    void TearDown() override {
        DeviceFd = savedFd_;
        DiagTest::TearDown();
    }
    int savedFd_ = -1;
};

// The literal is split in two because "\x1bc" would be read as a single hex escape rather than ESC
// followed by 'c'.
const std::string kReset = "\x1b" "c";
const std::string kHeader = "CARD\tTYPE\t\t\t\t\t\tBUS:SLOT\tIRQ\n";
const std::string kProductChoices =
    "\nPlease enter:\n\n"
    "   [card-number]   to test a specific card\n"
    "         S         to stress test all cards\n"
    "         Q         to quit\n\n"
    "Selection [1]: ";
const std::string kPortChoices =
    "\nPlease enter:\n\n"
    "   [port-number]   to test a specific external port\n"
    "         A         to test all external ports\n"
    "         I         to perform internal board tests\n"
    "         B         to go back to board selection screen\n\n"
    "NOTE: For external port tests, ensure loopback plug(s) are attached to desired\n"
    "      port(s) before proceeding.\n\n"
    "Selection [A]: ";

// A rejected answer resets the screen and then quotes the answer exactly as typed, so " 1" keeps
// its leading space.
std::string Invalid(const std::string& answer) { return kReset + "\n\nInvalid selection: '" + answer + "'\n\n"; }

TEST_F(MenusTest, ProductMenuScreenAndItsQuitAndRedrawAnswers) {
    InstallCard(0, 0x45);
    InstallCard(1, 0x67);
    const std::string list = kHeader + "1\tTidewarden Zephyrin OCTA (8 PORT)\t\t00:00\t\t0\n" +
                             "2\tTidewarden Halcyon QUAD (4 PORT) RJ45\t\t00:00\t\t0\n";
    struct Case {
        const char* answer;
        int state;
    };
    // b and B return kStateProductMenu, meaning the menu is drawn again. Run returns after one
    // call, so only the first screen is compared.
    for (const Case& c : {Case{"q", kStateQuit}, Case{"Q", kStateQuit}, Case{"b", kStateProductMenu},
                          Case{"B", kStateProductMenu}}) {
        SCOPED_TRACE(c.answer);
        int state = -1;
        const std::string out = Run(std::string(c.answer) + "\n", [&] { state = ProductMenu(); });
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(out, kReset + TitleBox("PRODUCT(s) INSTALLED") + "\n" + list + kProductChoices);
    }
}

TEST_F(MenusTest, ProductMenuRefusesWhatIsNoCardAndAsksAgainWithoutTheTitleBox) {
    InstallCard(0, 0x45);
    InstallCard(1, 0x67);
    int state = -1;
    // There are seven rejected lines and then q. That gives eight choice blocks: the first one
    // plus one after each rejection. The title box appears only once.
    const std::string out = Run("0\n3\nx\n 1\nqq\nsx\n99999999999999\nq\n", [&] { state = ProductMenu(); });
    EXPECT_EQ(state, kStateQuit);
    EXPECT_EQ(CountOf(out, "PRODUCT(s) INSTALLED"), 1) << out;
    EXPECT_EQ(CountOf(out, kProductChoices), 8) << out;
    for (const char* answer : {"0", "3", "x", " 1", "qq", "sx", "99999999999999"})
        EXPECT_NE(out.find(kProductChoices + Invalid(answer) + kHeader), std::string::npos) << answer;
}

TEST_F(MenusTest, CardNumberChoosesTheCardByItsLeadingDigits) {
    struct Case {
        const char* answer;
        int card;  // position chosen
    };
    // An empty answer takes the default of 1, which is position 0. "2abc" and "02" both resolve
    // through their leading digits to 2, which is position 1.
    for (const Case& c : {Case{"", 0}, Case{"1", 0}, Case{"2", 1}, Case{"2abc", 1}, Case{"02", 1}}) {
        SCOPED_TRACE(c.answer);
        // ProductMenu sets CurrentCard, so each case starts from cleared state with the two cards
        // installed again.
        ClearProgramState();
        InstallCard(0, 0x45);
        InstallCard(1, 0x67);
        int state = -1;
        // The card's port menu follows; "b" goes back from it.
        const std::string out = Run(std::string(c.answer) + "\nb\n", [&] { state = ProductMenu(); });
        EXPECT_EQ(state, kStateProductMenu);
        EXPECT_EQ(CurrentCard, c.card);
        // The port menu's card row shows the position plus one.
        EXPECT_NE(out.find(TitleBox("PORT TEST") + "\n" + kHeader + std::to_string(c.card + 1) + "\t"),
                  std::string::npos)
            << out;
    }
}

TEST_F(MenusTest, PortMenuRefusesPortsOutsideTheCardAndRedrawsWithoutTheTitleBox) {
    InstallCard(0, 0x40);
    InstallCard(1, 0x63);  // 16 ports
    // The connector is fixed here so that the port menu does not stop to ask for it (see the test
    // at 208).
    InstalledCardTypes[1].connector = kConnectorDb9;
    int state = -1;
    // "0" and "17" fall outside ports 1 to 16. "ii" is rejected even though "I" alone is a valid
    // answer.
    const std::string out = Run("0\n17\nx\n 1\nii\nB\n", [&] { state = PortTestMenu(&InstalledCards[1], 1); });
    EXPECT_EQ(state, kStateProductMenu);
    const std::string row = "2\tTidewarden Halcyon 16 PORT EXT I/F\t\t00:00\t\t0\n";
    EXPECT_TRUE(out.starts_with(kReset + TitleBox("PORT TEST") + "\n" + kHeader + row + kPortChoices)) << out;
    EXPECT_EQ(CountOf(out, "PORT TEST"), 1) << out;
    for (const char* answer : {"0", "17", "x", " 1", "ii"})
        EXPECT_NE(out.find(kPortChoices + Invalid(answer) + "\n" + kHeader + row + kPortChoices), std::string::npos)
            << answer;
}

TEST_F(MenusTest, PortMenuAsksTheConnectorOnlyWhenTheTypeLeavesItOpen) {
    InstallCard(0, 0x41);
    int state = -1;
    // The first Run answers the connector question with "2", which is stored as RJ45, and then
    // goes back. The second Run does not ask again because the type now has a connector.
    std::string out = Run("2\nb\n", [&] { state = PortTestMenu(&InstalledCards[0], 0); });
    EXPECT_EQ(state, kStateProductMenu);
    EXPECT_EQ(CountOf(out, "Enter selection [1]: "), 1) << out;
    EXPECT_EQ(InstalledCardTypes[0].connector, kConnectorRj45);
    out = Run("b\n", [&] { state = PortTestMenu(&InstalledCards[0], 0); });
    EXPECT_EQ(out.find("Enter selection"), std::string::npos) << out;
}

TEST(LeadingNumber, DigitsUpToTheFirstOtherCharacter) {
    struct Case {
        const char* text;
        int number;
    };
    // -1 means no leading digit, which covers a sign or a leading space. 4294967297 lies just past
    // the 32-bit range, where a wrapped parse would give 1; the test expects 99999 instead.
    for (const Case& c : {Case{"1", 1}, Case{"12", 12}, Case{"2abc", 2}, Case{"007", 7}, Case{"0", 0},
                          Case{"", -1}, Case{" 1", -1}, Case{"x1", -1}, Case{"-1", -1}, Case{"+1", -1},
                          Case{"4294967297", 99999}}) {
        EXPECT_EQ(LeadingNumber(c.text), c.number) << c.text;
    }
}

TEST_F(MenusTest, BannerShowsNameAndVersion) {
    // The name and the version line are each preceded by 27 spaces.
    EXPECT_EQ(Run("", [] { ShowBanner(); }), kReset + std::string(27, ' ') + "Quorvex Diagnostic Utility\n" +
                                                 std::string(27, ' ') + "4417029 v2.08 Nov  5 2013\n");
}

TEST_F(MenusTest, NoticeIsSeventeenLinesInFourPointsThenTheCardLimitAndEnter) {
    std::vector<std::string> lines;
    std::istringstream in(UsageNotice);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    EXPECT_EQ(static_cast<int>(lines.size()), kUsageNoticeLines);
    EXPECT_TRUE(std::string(UsageNotice).ends_with("\n"));
    int point = 0;
    for (const std::string& line : lines) {
        EXPECT_LE(line.size(), 80u) << line;
        // A line of the form "N." must continue the count 1, 2, 3, 4. Every non-empty line after
        // the first point must be a continuation indented exactly three spaces.
        if (line.size() > 1 && line[0] >= '1' && line[0] <= '9' && line[1] == '.') {
            EXPECT_EQ(line[0] - '0', ++point) << line;
        } else if (point > 0 && !line.empty()) {
            EXPECT_TRUE(line.starts_with("   ") && line[3] != ' ') << "continuation: " << line;
        }
    }
    EXPECT_EQ(point, 4);

    // ShowNotice accepts any line as the answer to its Enter prompt.
    const std::string out = Run("anything at all\n", [] { ShowNotice(); });
    EXPECT_EQ(out, std::string(UsageNotice) +
                       "\nThis diagnostic supports up to 4 Tidewarden cards per PC simultaneously.\n\n"
                       "Press <ENTER> to continue: ");
}

TEST(DebugArgument, OnlyAnExactFirstDebugTurnsItOn) {
    struct Case {
        std::vector<const char*> args;
        bool debug;
    };
    // Debug is turned on only when argv[1] is exactly "debug": case matters, prefixes and longer
    // words are refused, and later arguments are ignored.
    const Case cases[] = {
        {{"debug"}, true},  {{"debug", "x", "y"}, true}, {{"DEBUG"}, false}, {{"debugx"}, false},
        {{"debu"}, false},  {{"x", "debug"}, false},     {{}, false},        {{""}, false},
    };
    for (const Case& c : cases) {
        // argv[0] holds the program name and argv ends with nullptr, as a real one does. argc
        // leaves out the terminating nullptr.
        std::vector<char*> argv = {const_cast<char*>("tidediag")};
        for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
        argv.push_back(nullptr);
        EXPECT_EQ(DebugRequested(static_cast<int>(argv.size()) - 1, argv.data()), c.debug)
            << (c.args.empty() ? "(none)" : c.args[0]);
    }
}

}  // namespace
