/*
 * Gives each test a known starting point: it clears shared program state and debug mode before and
 * after the test, and keeps the exit guard armed only in between. Cards reach the shared tables in
 * one of two ways: InstallCard copies a table row in directly, while LoadRack sends a rack
 * description built by DiagRack to the simulator and then discovers the cards over the device.
 * LoadRack has to run after SetUp has cleared state, and tests read SimTrace only after it has
 * reset the trace. TitleBox rebuilds the centred box that tests expect from PrintTitleBox.
 */
#include "diag_fixture.h"

#include <cstring>

#include "board.h"

// Debug mode is cleared so that a test which turns it on cannot leak it into the next one.
void DiagTest::SetUp() {
    ClearProgramState();
    DebugMode = 0;
    ArmExitGuard(true);
}

// The guard is disarmed first so that clearing state runs with it off, the reverse of SetUp.
void DiagTest::TearDown() {
    ArmExitGuard(false);
    ClearProgramState();
    DebugMode = 0;
}

// A failed ASSERT here returns only from this helper, not from the test. CardCount only ever
// grows, so installing at position 1 and then at 0 leaves it at 2.
void DiagTest::InstallCard(int position, int deviceId, int index) {
    ASSERT_GE(position, 0);
    ASSERT_LT(position, kMaxCards);
    const CardType* row = CardTypeFor(deviceId);
    ASSERT_NE(row, nullptr) << "no row for device id " << deviceId;
    Controller& card = InstalledCards[position];
    card.devID = deviceId;
    card.index = index < 0 ? position : index;
    InstalledCardTypes[position] = *row;
    if (CardCount < position + 1) CardCount = position + 1;
}

std::string TitleBox(const std::string& title) {
    const std::string stars(80, '*');
    const std::string blank = "*" + std::string(78, ' ') + "*";
    // Worked example: "PORT TEST" has 9 characters, so pad is 69, left is 69/2-1 = 33 and right is
    // 36, which puts the title one column left of centre.
    const int pad = 78 - static_cast<int>(title.size());
    const int left = pad / 2 - 1;
    const int right = pad - left;
    return stars + "\n" + blank + "\n*" + std::string(left, ' ') + title + std::string(right, ' ') + "*\n" +
           blank + "\n" + stars + "\n";
}

// The device is opened once and reused while DeviceFd stays non-negative. InstalledCards is zeroed
// before pciFind so that entries from an earlier rack with more cards cannot survive. The trace is
// cleared last, so later SimTrace calls see only the test's own requests.
void DiagTest::LoadRack(const std::string& json) {
    ASSERT_TRUE(SimAvailable()) << "run this test under sim/tidesim";
    SimLoadRack(json);
    if (DeviceFd < 0) DeviceFd = OpenNuvrelDevice(kDevicePath);
    ASSERT_GE(DeviceFd, 0);
    memset(InstalledCards, 0, sizeof InstalledCards);
    const int found = pciFind(DeviceFd, InstalledCards);
    ASSERT_GE(found, 1);
    ASSERT_LE(found, kMaxCards);
    for (int i = 0; i < found; ++i) {
        const CardType* row = CardTypeFor(InstalledCards[i].devID);
        ASSERT_NE(row, nullptr) << "no row for device id " << InstalledCards[i].devID;
        InstalledCardTypes[i] = *row;
    }
    CardCount = found;
    SimTraceClear(false);
}

// The device ID is written in decimal, and plug is inserted as raw JSON, so callers pass it
// quoted, e.g. "\"DB9\"". The extra list may be shorter than the ID list, and empty entries add
// nothing.
std::string DiagRack(const std::vector<int>& deviceIds, const std::string& plug,
                     const std::vector<std::string>& extra) {
    std::string rack = "{\"freshState\": true, \"controllers\": [";
    for (size_t i = 0; i < deviceIds.size(); ++i) {
        if (i) rack += ", ";
        rack += "{\"devID\": " + std::to_string(deviceIds[i]) + ", \"plug\": " + plug;
        if (i < extra.size() && !extra[i].empty()) rack += ", " + extra[i];
        rack += "}";
    }
    return rack + "]}";
}
