// CLEAR EEPROM and WRITE EEPROM against simulated boards: the type questions,
// which image each card gets, cards already programmed, the failure lines,
// marks and flags, and the pauses after a failure on the simulator's clock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench_sim_fixture.h"
#include "console.h"
#include "eeprom_images.h"
#include "eeprom_tools.h"
#include "stdio_script.h"

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// The ANSI sequences clear the screen and move the cursor to row 1, column 1. WriteEeproms prints
// them first unless DebugMode is set, as the debug test's output shows.
const std::string kClear = "\33[2J\33[1;1H";
// This banner comes before every failure line, once for each failure, so one card can print it
// twice.
const std::string kErrorBanner = "\n\n*********** ERROR ***********\n";

// The list screen of WriteEeproms, blank line included.
const std::string kChoices =
    "\n Tidewarden Bench Test v2.10\n"
    "\n\n"
    "  0 - 7310100 Zephyrin Quad/Octa\n"
    "  1 - 7310107 Zephyrin 32 Ext Intf\n"
    "  2 - 7310114 Zephyrin 16 Ext Intf\n"
    "  3 - 7310121 Zephyrin 8  Ext Intf\n"
    "  4 - 7310163 Halcyon 8   Ext Intf\n"
    "  5 - 7310170 Halcyon 16  Ext Intf\n"
    "  6 - 7310177 Halcyon 32  Ext Intf\n"
    "  7 - 7310184 Halcyon Quad/Octa\n"
    "  8 - 7310191 Halcyon Octa SMPTE\n"
    "  9 - 7310240 Halcyon 4J RJ45\n"
    " 10 - 7310247 Halcyon 8J RJ11\n";

// The number asked about is the card's position, 0 for the first controller found.
std::string Question(int card) {
    return " Enter number corresponding to the type of card in slot " + std::to_string(card) + ": ";
}

// A board of an EEPROM test rack: device id, EEPROM contents (a rack value:
// "\"blank\"", "\"standard\"", {"hex": ...}) and further controller keys.
struct EepromBoard {
    // The extra text is appended right after the eeprom value inside the board's object, so it
    // must start with a comma.
    int devID;
    std::string eeprom = "\"blank\"";
    std::string extra = "";
};

// EepromRack({{0x43}}) gives {"freshState": true, "controllers": [{"devID": 67, "eeprom":
// "blank"}]}, with the device id written in decimal.
std::string EepromRack(const std::vector<EepromBoard>& boards) {
    std::string json = "{\"freshState\": true, \"controllers\": [";
    for (size_t i = 0; i < boards.size(); ++i) {
        json += (i ? ", " : "") + std::string("{\"devID\": ") + std::to_string(boards[i].devID) +
                ", \"eeprom\": " + boards[i].eeprom + boards[i].extra + "}";
    }
    return json + "]}";
}

class EepromToolsTest : public BenchSimTest {
protected:
    std::string Clear() {
        CaptureStdout();
        ClearEeproms();
        return GetCapturedStdout();
    }

    // The answers are fed to stdin one per line, and the output is captured for the whole
    // WriteEeproms call. The exit guard is armed only for that call.
    std::string Write(const std::string& answers) {
        ScriptStdin(answers);
        ArmExitGuard(true);
        CaptureStdout();
        WriteEeproms();
        std::string out = GetCapturedStdout();
        ArmExitGuard(false);
        return out;
    }

    // EEPROM requests of one kind ("0" write, "1" read), of one board or all.
    static std::vector<SimTraceLine> Eeprom(const std::string& op, int ctl = -2) {
        std::vector<SimTraceLine> out;
        for (const SimTraceLine& l : Requests("ReqEeprom", ctl))
            if (Extra(l, "op") == op) out.push_back(l);
        return out;
    }

    // The data bytes of an EEPROM write as hex, from the record as received.
    static std::string Written(const SimTraceLine& line) {
        // In the received record the data bytes start at character 16, two hex characters per
        // byte, for the number of bytes asked. A 16-byte write gives 32 characters.
        return line.raw.substr(16, static_cast<size_t>(std::stoi(Extra(line, "asked"))) * 2);
    }

    // The first EEPROM contents the board hands back now, as hex.
    static std::string ReadNow(int card, int length) {
        std::vector<uint8_t> bytes(static_cast<size_t>(length));
        EXPECT_EQ(ReadEeprom(DeviceFd, bytes.data(), length, &Controllers[card]), 0);
        std::string hex;
        char two[3];
        for (uint8_t b : bytes) {
            snprintf(two, sizeof two, "%02x", b);
            hex += two;
        }
        return hex;
    }
};

// For each of the 11 menu entries, the entry's device id must lead to a table row with the
// expected name and quad/octa flag. A set flag picks the short Quad/Octa image, a clear flag the
// standard one. The row names are not the menu texts, for example "Zephyrin Octa" against
// "Zephyrin Quad/Octa".
TEST(EepromChoicesTest, EveryEntryNamesItsRowAndImage) {
    struct Row {
        int deviceId;
        const char* rowName;
        int quadOcta;
    };
    const Row rows[kCardTypeChoiceCount] = {
        {0x45, "7310100 Zephyrin Octa", 1},        {0x41, "7310107 Zephyrin 32 Ext Intf", 0},
        {0x43, "7310114 Zephyrin 16 Ext Intf", 0}, {0x42, "7310121 Zephyrin 8  EXT Intf", 0},
        {0x62, "7310163 Halcyon 8  Ext Intf", 0},  {0x63, "7310170 Halcyon 16 Ext Intf", 0},
        {0x61, "7310177 Halcyon 32 Ext Intf", 0},  {0x65, "7310184 Halcyon Octa", 1},
        {0x72, "7310191 Halcyon Octa SMPTE", 0},   {0x67, "7310240 Halcyon 4J RJ45", 0},
        {0x68, "7310247 Halcyon 8J RJ11", 0},
    };
    for (int i = 0; i < kCardTypeChoiceCount; ++i) {
        EXPECT_EQ(CardTypeChoice[i].deviceId, rows[i].deviceId) << i;
        int row = FindCardTypeById(CardTypeChoice[i].deviceId);
        ASSERT_GE(row, 0) << i;
        EXPECT_STREQ(CardTypeTable[row].name, rows[i].rowName) << i;
        EXPECT_EQ(CardTypeTable[row].quadOctaEeprom, rows[i].quadOcta) << i;
    }
    CaptureStdout();
    ShowCardTypeChoices();
    EXPECT_EQ(GetCapturedStdout(), kChoices.substr(0, kChoices.size()));
}

// Answer 11 is outside 0-10 and is asked again, and 10 is then taken. The device id prints in hex,
// so 0x68 shows as "68". The standard image carries it at bytes 3 and 8: 00 1e 7c 68 00 0b 1e 7c
// 68 ...
TEST_F(EepromToolsTest, RefusedAnswerThenTheStandardImage) {
    Load(EepromRack({{0x43}}));
    std::string out = Write("11\n10\n");
    EXPECT_EQ(out, kClear + kChoices + "\n\n" + Question(0) + "Please enter a number 0-10: \n" +
                       " EEPROM Programming Started for [7310247 Halcyon 8J RJ11]\n"
                       "  Using standard  EEPROM format: device id 68\n");
    EXPECT_EQ(RebootNeeded, 1);
    EXPECT_EQ(EepromError, 0);
    EXPECT_EQ(CardStatsTable[0].failed, 0);
    // Set card by position, reset, the 128-byte look, the write, the read-back.
    std::vector<std::string> steps;
    for (const SimTraceLine& l : SimTrace()) {
        if (l.req == "ReqSetCard") steps.push_back("setcard " + Extra(l, "cardIndex"));
        if (l.req == "ReqChannelCommand" && l.cmd == 33) steps.push_back("reset");
        if (l.req == "ReqEeprom") steps.push_back("eeprom op" + Extra(l, "op") + " " + Extra(l, "asked"));
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"setcard 0", "reset", "eeprom op1 128", "eeprom op0 16",
                                               "eeprom op1 16"}));
    EXPECT_EQ(ReadNow(0, 16), "001e7c68000b1e7c68001201002206ff");
}

// The board is always 0x43, but the image and the stored type follow the answer. Quad/Octa entries
// write the 6-byte image with no device id, and standard entries write 16 bytes with the id at
// bytes 3 and 8. Entry 1 sets has_2nd_asic to 1 although the board has no second ASIC.
TEST_F(EepromToolsTest, ImageByTheChosenTypeAndTheTypeIsStored) {
    struct Case {
        int entry;
        const char* lines;
        const char* image;
        int row;
        int secondAsic;
    };
    const Case cases[] = {
        {0,
         " EEPROM Programming Started for [7310100 Zephyrin Octa]\n  Using Quad/Octa EEPROM format\n",
         "1201002206ff", 5, 0},
        {7, " EEPROM Programming Started for [7310184 Halcyon Octa]\n  Using Quad/Octa EEPROM format\n",
         "1201002206ff", 12, 0},
        {8,
         " EEPROM Programming Started for [7310191 Halcyon Octa SMPTE]\n"
         "  Using standard  EEPROM format: device id 72\n",
         "001e7c72000b1e7c72001201002206ff", 16, 0},
        {1,
         " EEPROM Programming Started for [7310107 Zephyrin 32 Ext Intf]\n"
         "  Using standard  EEPROM format: device id 41\n",
         "001e7c41000b1e7c41001201002206ff", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // A 16-port board without a second ASIC, whatever it is programmed as.
        Load(EepromRack({{0x43}}));
        std::string out = Write(std::to_string(c.entry) + "\n");
        EXPECT_EQ(out, kClear + kChoices + "\n\n" + Question(0) + "\n" + c.lines);
        auto writes = Eeprom("0");
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(Written(writes[0]), c.image);
        EXPECT_EQ(ReadNow(0, static_cast<int>(strlen(c.image)) / 2), c.image);
        EXPECT_EQ(CardStatsTable[0].currentCardType, &CardTypeTable[c.row]);
        EXPECT_EQ(CardStatsTable[0].currentController, &Controllers[0]);
        EXPECT_EQ(Controllers[0].card, c.row);
        EXPECT_EQ(Controllers[0].has_2nd_asic, c.secondAsic);
        // What configuration matched stays as it was.
        EXPECT_EQ(CardStatsTable[0].cardType->deviceId, 0x43);
    }
    // The device id went into a copy: the stored image is as it was.
    EXPECT_EQ(StandardEepromImage[3], 0x00);
    EXPECT_EQ(StandardEepromImage[8], 0x00);
}

// A card counts as programmed when byte 4 or byte 14 of its EEPROM is 0x06. In the "neither" case
// both of those bytes are ff, so the 06s everywhere else do not count. A programmed card gets no
// line, no write, and leaves RebootNeeded at 0.
TEST_F(EepromToolsTest, ProgrammedEepromsAreSkippedSilently) {
    struct Case {
        const char* eeprom;
        bool programmed;
    };
    const Case cases[] = {
        {"\"standard\"", true},                                       // mark at byte 14
        {"\"quadocta\"", true},                                       // mark at byte 4
        {R"({"hex": "ffffffff06"})", true},                           // byte 4 alone
        {R"({"hex": "ffffffffffffffffffffffffffff06"})", true},       // byte 14 alone
        {R"({"hex": "06060606ff0606060606060606ff"})", false},        // neither
        {"\"blank\"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.eeprom);
        Load(EepromRack({{0x43, c.eeprom}}));
        std::string out = Write("2\n");
        EXPECT_EQ(out.find("EEPROM Programming Started") != std::string::npos, !c.programmed) << out;
        EXPECT_EQ(Eeprom("0").size(), c.programmed ? 0u : 1u);
        EXPECT_EQ(RebootNeeded, c.programmed ? 0 : 1);
        EXPECT_EQ(EepromError, 0);
    }
}

// Clearing writes 128 bytes of ff with no read-back and no global reset, and it sets RebootNeeded.
// Only after RebootSystem does the board read back all ff and take a new image. After the next
// reboot pciFind reports the new device id.
TEST_F(EepromToolsTest, ClearThenRebootMakesACardProgrammableAgain) {
    Load(EepromRack({{0x43, "\"standard\""}}));
    EXPECT_EQ(Write("2\n").find("Programming Started"), std::string::npos);

    SimTraceClear(true);
    EXPECT_EQ(Clear(), "");
    EXPECT_EQ(RebootNeeded, 1);
    EXPECT_EQ(EepromError, 0);
    auto clears = Eeprom("0");
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(Extra(clears[0], "asked"), "128");
    EXPECT_EQ(Written(clears[0]), std::string(256, 'f'));
    EXPECT_EQ(Requests("ReqEeprom").size(), 1u) << "no read-back";
    for (const SimTraceLine& l : Requests("ReqChannelCommand")) EXPECT_NE(l.cmd, 33) << "no global reset";

    int reboots = SimRebootCount();
    EXPECT_EQ(RebootSystem(), 0);
    EXPECT_EQ(SimRebootCount(), reboots + 1);
    EXPECT_EQ(ReadNow(0, 16), std::string(32, 'f'));

    SimTraceClear(true);
    std::string out = Write("8\n");
    EXPECT_NE(out.find(" EEPROM Programming Started for [7310191 Halcyon Octa SMPTE]\n"), std::string::npos);
    EXPECT_EQ(RebootNeeded, 1);
    // After the next reboot the board answers as the type it was programmed as.
    EXPECT_EQ(RebootSystem(), 0);
    Controller found[kMaxCards];
    memset(found, 0, sizeof found);
    ASSERT_EQ(pciFind(DeviceFd, found), 1);
    EXPECT_EQ(found[0].devID, 0x72);
}

// The fault makes the second board's read-back differ at byte 3. The first card succeeds, and only
// card 1 is marked failed. RebootNeeded is still set because at least one write succeeded.
TEST_F(EepromToolsTest, SecondCardFailingItsCompareSetsBothFlags) {
    Load(EepromRack({{0x43}, {0x43, "\"blank\"", R"(, "eepromFault": {"offset": 3, "xor": 1})"}}));
    std::string out = Write("2\n2\n");
    EXPECT_EQ(out, kClear + kChoices + "\n\n" + Question(0) + "\n" + Question(1) + "\n" +
                       " EEPROM Programming Started for [7310114 Zephyrin 16 Ext Intf]\n"
                       "  Using standard  EEPROM format: device id 43\n"
                       " EEPROM Programming Started for [7310114 Zephyrin 16 Ext Intf]\n"
                       "  Using standard  EEPROM format: device id 43\n" +
                       kErrorBanner + "EEPROM compare failed on card #1\n");
    EXPECT_EQ(RebootNeeded, 1);
    EXPECT_EQ(EepromError, 1);
    EXPECT_EQ(CardStatsTable[0].failed, 0);
    EXPECT_EQ(CardStatsTable[1].failed, -1);
    EXPECT_STREQ(CardStatsTable[1].failureText, "ERROR: EEPROM COMPARE FAILED!");
}

// A compare failure on the first card ends programming: the second board is never selected and
// stays all ff. Its type was stored anyway, because every question is asked before any card is
// programmed.
TEST_F(EepromToolsTest, CompareFailureOnTheFirstCardLeavesTheSecondUntouched) {
    Load(EepromRack({{0x43, "\"blank\"", R"(, "eepromFault": {"offset": 14, "xor": 255})"}, {0x63}}));
    std::string out = Write("2\n5\n");
    EXPECT_EQ(CountOf(out, "Programming Started"), 1) << out;
    EXPECT_NE(out.find(kErrorBanner + "EEPROM compare failed on card #0\n"), std::string::npos) << out;
    EXPECT_TRUE(Requests("ReqEeprom", 1).empty());
    EXPECT_EQ(Requests("ReqSetCard").size(), 1u);
    EXPECT_EQ(ReadNow(1, 16), std::string(32, 'f'));
    EXPECT_EQ(EepromError, 1);
    EXPECT_EQ(RebootNeeded, 1);
    EXPECT_EQ(CardStatsTable[1].failed, 0);
    // The type questions came first: the second card's type is stored all the same.
    EXPECT_EQ(CardStatsTable[1].currentCardType->deviceId, 0x63);
}

// A failed write does not stop the read-back. Its compare fails too, so two banners print.
// RebootNeeded stays 0 because no write succeeded. reads[0] is the 128-byte look and reads[1] the
// read-back, at least 3 s after the write on the simulator's clock.
TEST_F(EepromToolsTest, FailingWriteIsReadBackAndCompared) {
    Load(EepromRack({{0x43, "\"blank\"", R"(, "faults": [{"req": "ReqEeprom", "op": "write", "errno": "EIO"}])"}}));
    std::string out = Write("2\n");
    EXPECT_EQ(out, kClear + kChoices + "\n\n" + Question(0) + "\n" +
                       " EEPROM Programming Started for [7310114 Zephyrin 16 Ext Intf]\n"
                       "  Using standard  EEPROM format: device id 43\n" +
                       kErrorBanner + "EEPROM write failed on card #0\n" + kErrorBanner +
                       "EEPROM compare failed on card #0\n");
    EXPECT_EQ(RebootNeeded, 0);
    EXPECT_EQ(EepromError, 1);
    EXPECT_EQ(CardStatsTable[0].failed, -1);
    EXPECT_STREQ(CardStatsTable[0].failureText, "ERROR: EEPROM COMPARE FAILED!");
    // 3 s to read the write failure before the read-back.
    auto write = Eeprom("0");
    auto reads = Eeprom("1");
    ASSERT_EQ(write.size(), 1u);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_GE(reads[1].timeUs - write[0].timeUs, 3000000);
}

// A failed read-back marks card 0 and moves on after at least 3 s, so card 1 is still programmed
// and checked.
TEST_F(EepromToolsTest, FailedReadBackGoesOnWithTheNextCard) {
    // Read 1 of the first board is the look for the mark, read 2 the read-back.
    Load(EepromRack({{0x43, "\"blank\"", R"(, "faults": [{"req": "ReqEeprom", "op": "read", "nth": 2, "errno": "EIO"}])"},
                     {0x43}}));
    std::string out = Write("2\n2\n");
    EXPECT_NE(out.find(kErrorBanner + "EEPROM Read Failed on Card #0\n"), std::string::npos) << out;
    EXPECT_EQ(CountOf(out, "Programming Started"), 2) << out;
    EXPECT_EQ(RebootNeeded, 1);
    EXPECT_EQ(EepromError, 1);
    EXPECT_STREQ(CardStatsTable[0].failureText, "ERROR: EEPROM READ FAILED!");
    EXPECT_EQ(CardStatsTable[1].failed, 0);
    EXPECT_EQ(ReadNow(1, 16), "001e7c43000b1e7c43001201002206ff");
    auto read = Eeprom("1", 0);
    auto next = Requests("ReqSetCard");
    ASSERT_EQ(read.size(), 2u);
    ASSERT_EQ(next.size(), 2u);
    EXPECT_GE(next[1].timeUs - read[1].timeUs, 3000000);
}

// In debug mode the screen is not cleared. The configuration dump shows the board's own id (63)
// beside the chosen type's id (41), and the second newline answers the Enter prompt.
TEST_F(EepromToolsTest, DebugModeShowsTheConfigurationAndWaitsForEnter) {
    Load(EepromRack({{0x63}}));
    DebugMode = 1;
    std::string out = Write("1\n\n");
    EXPECT_EQ(out, kChoices + "\n\n" + Question(0) + "\n" +
                       "\n*** CONTROLLER 0 CONFIGURATION ***\n"
                       "Slot                                  = 10\n"
                       "Device ID                             = 63\n"
                       "Has 2 ASICS                           = 1\n"
                       "Card#                                 = 1\n"
                       "Index                                 = 0\n"
                       "Card.deviceID                         = 41\n"
                       "\n"
                       "[Enter] to continue "
                       " EEPROM Programming Started for [7310107 Zephyrin 32 Ext Intf]\n"
                       "  Using standard  EEPROM format: device id 41\n");
}

// The write fails only on the middle card, so it keeps its standard image while the cards on
// either side read back all ff. The next card's clear waits at least 5 s after the failure.
TEST_F(EepromToolsTest, ClearGoesOnPastAFailingCard) {
    Load(EepromRack({{0x43, "\"standard\""},
                     {0x43, "\"standard\"", R"(, "faults": [{"req": "ReqEeprom", "op": "write", "errno": "EIO"}])"},
                     {0x43, "\"standard\""}}));
    std::string out = Clear();
    EXPECT_EQ(out, kErrorBanner + "EEPROM Clear Write Failed on Card #1\n");
    EXPECT_EQ(RebootNeeded, 1);
    EXPECT_EQ(EepromError, 1);
    EXPECT_EQ(CardStatsTable[0].failed, 0);
    EXPECT_EQ(CardStatsTable[1].failed, -1);
    EXPECT_STREQ(CardStatsTable[1].failureText, "ERROR: EEPROM CLEAR WRITE FAILED!");
    EXPECT_EQ(CardStatsTable[2].failed, 0);
    EXPECT_EQ(ReadNow(0, 16), std::string(32, 'f'));
    EXPECT_EQ(ReadNow(1, 16), "001e7c43000b1e7c43001201002206ff");
    EXPECT_EQ(ReadNow(2, 16), std::string(32, 'f'));
    // 5 s to read the failure before the next card.
    auto failed = Eeprom("0", 1);
    auto next = Eeprom("0", 2);
    ASSERT_EQ(failed.size(), 1u);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_GE(next[0].timeUs - failed[0].timeUs, 5000000);
}

// The failure line names the controller's index, while CardStatsTable and ReqSetCard's cardIndex
// use the position. The failing rack board is driver controller 0, which sits at position 1. So
// the line reads "Card #0" while CardStatsTable[1] is marked failed.
TEST_F(EepromToolsTest, LinesNameTheControllerIndexAndSetCardThePosition) {
    Load(EepromRack({{0x43, "\"standard\"", R"(, "faults": [{"req": "ReqEeprom", "op": "write", "errno": "EIO"}])"},
                     {0x43, "\"standard\""}}));
    // Position 0 holds the driver's controller 1, position 1 controller 0.
    Controllers[0].index = 1;
    Controllers[1].index = 0;
    std::string out = Clear();
    EXPECT_EQ(out, kErrorBanner + "EEPROM Clear Write Failed on Card #0\n");
    EXPECT_EQ(CardStatsTable[0].failed, 0);
    EXPECT_EQ(CardStatsTable[1].failed, -1);
    auto setCards = Requests("ReqSetCard");
    ASSERT_EQ(setCards.size(), 2u);
    EXPECT_EQ(Extra(setCards[0], "cardIndex"), "0");
    EXPECT_EQ(setCards[0].ctl, 1);
    EXPECT_EQ(Extra(setCards[1], "cardIndex"), "1");
    EXPECT_EQ(setCards[1].ctl, 0);
}

}  // namespace
