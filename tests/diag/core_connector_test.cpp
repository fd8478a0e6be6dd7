// The connector question of card types whose connector is left open.
#include <gtest/gtest.h>

#include <string>

#include "connector_question.h"
#include "diag_fixture.h"

namespace {

using ConnectorTest = DiagTest;

// Shown once, after the card listing; refused answers do not repeat it.
const std::string kQuestion =
    "\nThis is card has cable[s] that attach it to:\n\n"
    " 1. interface[s] with DB9  connectors\n"
    " 2. interface[s] with RJ45 connectors\n"
    " 3. interface[s] with DB25 connectors\n\n";
const std::string kPrompt = "Enter selection [1]: ";

// An empty answer selects DB9 (1). Answers that begin with 2 or 3 are accepted even with text
// after them, e.g. "27" gives RJ45 and "3x" gives DB25.
TEST_F(ConnectorTest, AcceptedAnswersAndTheirConnectors) {
    struct Case {
        const char* answer;
        int connector;
    };
    for (const Case& c : {Case{"1", kConnectorDb9}, Case{"", kConnectorDb9}, Case{"2", kConnectorRj45},
                          Case{"27", kConnectorRj45}, Case{"2 and more", kConnectorRj45},
                          Case{"3", kConnectorDb25}, Case{"3x", kConnectorDb25}}) {
        SCOPED_TRACE(c.answer);
        // Installed cards and their chosen connectors persist across iterations, so each case
        // starts from cleared state.
        ClearProgramState();
        InstallCard(0, 0x43);
        InstalledCards[0].bus = 3;
        InstalledCards[0].slot = 5;
        InstalledCards[0].irq = 17;
        const std::string out = Run(std::string(c.answer) + "\n", [] { SelectConnectorType(&InstalledCards[0]); });
        // The escape is split from "c" because a hex escape would otherwise swallow the c as a
        // digit. Bus 3 and slot 5 print as "03:05" and IRQ 17 as "17".
        EXPECT_EQ(out, "\x1b" "c" "CARD\tTYPE\t\t\t\t\t\tBUS:SLOT\tIRQ\n"
                       "1\tTidewarden Zephyrin 16 PORT EXT I/F\t\t03:05\t\t17\n" +
                           kQuestion + kPrompt);
        EXPECT_EQ(InstalledCardTypes[0].connector, c.connector);
        EXPECT_EQ(ConnectorForAnswer(c.answer), c.connector);
    }
}

// Each refused answer prints only the message and the prompt again; the screen clear and the
// question appear once.
TEST_F(ConnectorTest, RefusedAnswersAreAskedAgainWithoutARedraw) {
    InstallCard(0, 0x45);
    InstallCard(1, 0x61);
    const std::string out = Run("12\n 1\nx\n0\n4\n3\n", [] { SelectConnectorType(&InstalledCards[1]); });
    // The same split escape as above, counted to confirm the screen was cleared only once.
    EXPECT_EQ(CountOf(out, "\x1b" "c"), 1) << out;
    EXPECT_EQ(CountOf(out, kQuestion), 1) << out;
    EXPECT_NE(out.find(kPrompt + "Unrecognized value '12', please try again.\n" + kPrompt +
                       "Unrecognized value ' 1', please try again.\n" + kPrompt +
                       "Unrecognized value 'x', please try again.\n" + kPrompt +
                       "Unrecognized value '0', please try again.\n" + kPrompt +
                       "Unrecognized value '4', please try again.\n" + kPrompt),
              std::string::npos)
        << out;
    EXPECT_TRUE(out.ends_with(kPrompt)) << out;
    // The row shown is the card's own: position 1, its type.
    EXPECT_NE(out.find("\n2\tTidewarden Halcyon 32 PORT EXT I/F\t\t"), std::string::npos) << out;
    EXPECT_EQ(InstalledCardTypes[1].connector, kConnectorDb25);
    EXPECT_EQ(InstalledCardTypes[0].connector, kConnectorDb9);
    // The choice is written to the card's own entry in InstalledCardTypes, while row 8 of the
    // shared table keeps its open connector.
    EXPECT_EQ(CardTypeTable[8].connector, kConnectorAsk) << "the table itself never changes";
}

// 0x40 has a fixed RJ45 connector, so nothing is printed. A second call for the open card prints
// nothing and keeps the first answer.
TEST_F(ConnectorTest, AskedAtMostOncePerCardAndNeverForAFixedConnector) {
    InstallCard(0, 0x40);  // RJ45 by its type
    InstallCard(1, 0x63);  // open
    EXPECT_EQ(Run("", [] { SelectConnectorType(&InstalledCards[0]); }), "");
    EXPECT_EQ(InstalledCardTypes[0].connector, kConnectorRj45);

    EXPECT_NE(Run("2\n", [] { SelectConnectorType(&InstalledCards[1]); }), "");
    EXPECT_EQ(Run("", [] { SelectConnectorType(&InstalledCards[1]); }), "");
    EXPECT_EQ(InstalledCardTypes[1].connector, kConnectorRj45);
}

// A copy of an installed card's record lives at another address and is not matched: nothing is
// printed, and card 0 keeps kConnectorAsk.
TEST_F(ConnectorTest, ARecordThatIsNoInstalledCardIsIgnored) {
    InstallCard(0, 0x43);
    Controller stray = InstalledCards[0];
    EXPECT_EQ(Run("", [&] { SelectConnectorType(&stray); }), "");
    EXPECT_EQ(InstalledCardTypes[0].connector, kConnectorAsk);
}

}  // namespace
