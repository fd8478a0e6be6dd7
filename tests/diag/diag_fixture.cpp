#include "diag_fixture.h"

#include <cstring>

void DiagTest::SetUp() {
    ClearProgramState();
    DebugMode = 0;
    ArmExitGuard(true);
}

void DiagTest::TearDown() {
    ArmExitGuard(false);
    ClearProgramState();
    DebugMode = 0;
}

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
    const int pad = 78 - static_cast<int>(title.size());
    const int left = pad / 2 - 1;
    const int right = pad - left;
    return stars + "\n" + blank + "\n*" + std::string(left, ' ') + title + std::string(right, ' ') + "*\n" +
           blank + "\n" + stars + "\n";
}
