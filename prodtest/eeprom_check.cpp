#include "eeprom_check.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "controller_setup.h"
#include "eeprom.h"
#include "eeprom_images.h"
#include "failure_log.h"
#include "prod_state.h"

namespace {

constexpr int kResetPauseUs = 50 * 1000;
constexpr int kWritePauseUs = 100 * 1000;
constexpr const char* kEepromTest = "EPROM";
constexpr const char* kProgrammingFailed = "ERROR: EPROM PROGRAMMING FAILED!";

// strcmp over a buffer of `size` bytes starting at `at`: a string that runs to
// the end of the buffer ends there.
int CompareStringsAt(const uint8_t* a, const uint8_t* b, int at, int size) {
    for (int k = at; k < size; ++k) {
        if (a[k] != b[k]) return a[k] < b[k] ? -1 : 1;
        if (a[k] == 0) return 0;
    }
    return 0;
}

void PrintControllerConfiguration(const Controller* c) {
    printf("\n*** CONTROLLER CONFIGURATION ***\n");
    printf("physical slot                 = %d\n", c->physical_slot);
    printf("Device ID                             = %2x\n", c->devID);
    printf("Has 2 ASICS                           = %d\n", c->has_2nd_asic);
    printf("Card#                                 = %d\n", c->card);
    printf("Index                                 = %d\n", c->index);
}

// Writes the entered type's image, reads it back and compares. Returns true
// when the write, the read-back and the compare all succeeded.
bool ProgramCard(Controller* c, const CardType* type, uint8_t* readBuf, uint8_t* writeBuf) {
    int card = CardNumberOf(c);
    bool ok = true;
    memset(readBuf, 0, kEepromCheckBytes);
    int length = PrepareEepromImage(type->deviceId, writeBuf);

    if (WriteEeprom(DeviceFd, writeBuf, length, c) == 0) {
        EepromProgrammed = 1;
    } else {
        EepromError = 1;
        ok = false;
        LogFailure(-1, card, 0, kEepromTest, "Write failed.");
    }
    usleep(kWritePauseUs);

    if (ReadEeprom(DeviceFd, readBuf, length, c) != 0) {
        EepromError = 1;
        LogFailure(-1, card, 0, kEepromTest, "Read failed.");
        return false;
    }
    int j = EepromComparePosition(readBuf, writeBuf, length, kEepromCheckBytes);
    if (j >= 0) {
        EepromError = 1;
        // The read buffer always ends in zeros (it is one byte longer than any
        // read), so it prints as a string without running past its end.
        LogFailure(-1, card, 0, kEepromTest, "EPROM comparison failed at position %d: %s", j + 1,
                   reinterpret_cast<const char*>(readBuf));
        return false;
    }
    return ok;
}

}  // namespace

int EepromComparePosition(const uint8_t* readBack, const uint8_t* written, int length, int size) {
    if (length > size) length = size;
    for (int j = 0; j < length; ++j)
        if (CompareStringsAt(readBack, written, j, size) != 0) return j;
    return -1;
}

void CheckEpromData() {
    EepromError = 0;
    EepromProgrammed = 0;
    // One spare zero byte after each buffer keeps the read-back a terminated string.
    uint8_t readBuf[kEepromCheckBytes + 1];
    uint8_t writeBuf[kEepromCheckBytes + 1];

    for (int i = 0; i < CardsToTest && i < kMaxCards; ++i) {
        Controller* c = &Controllers[i];
        const CardType* type = CardTypeAt(c->card);
        if (type == nullptr || type->testType != CARD) return;
        int card = CardNumberOf(c);

        printf(" Checking EPROM data of card in slot = %d\n", card);
        SetCard(DeviceFd, c, c->index);
        memset(readBuf, 0, sizeof readBuf);
        memset(writeBuf, 0, sizeof writeBuf);
        GlobalReset(DeviceFd, c);
        usleep(kResetPauseUs);
        if (DebugMode) PrintControllerConfiguration(c);

        if (ReadEeprom(DeviceFd, readBuf, kEepromCheckBytes, c) == 0 &&
            EepromIsProgrammed(readBuf, kEepromCheckBytes))
            continue;

        printf(" EPROM programming started for card in slot %d\n", card);
        if (ProgramCard(c, type, readBuf, writeBuf)) {
            printf(" EPROM programming finished for card %d\n", card);
        } else {
            MarkCardFailed(&CardResults[i], kProgrammingFailed, type, c);
            printf(" EPROM programming finished with errors for card %d\n", card);
        }
    }
}
