#include <cstdio>

#include "card_threads.h"
#include "eeprom.h"
#include "sleep_ms.h"

namespace {

constexpr int kDumpBytes = 16;

}  // namespace

void* EepromDumpThread(void* arg) {
    const BenchThreadArg* a = static_cast<const BenchThreadArg*>(arg);
    uint8_t buffer[128] = {};
    static_assert(sizeof buffer <= static_cast<size_t>(kEepromDataBytes));
    if (ReadEeprom(a->fd, buffer, kDumpBytes, a->controller) == 0) {
        // The whole dump in one print call: the dump threads of several cards
        // run at once, and a card's name stays next to its own bytes.
        char bytes[kDumpBytes * 3 + 1];
        int at = 0;
        for (int i = 0; i < kDumpBytes; ++i) at += snprintf(bytes + at, sizeof bytes - at, "%02X ", buffer[i]);
        printf("\nEEPROM of [%s]\n%s\n", a->cardType->name, bytes);
    } else {
        StatsLockGuard lock;
        const int position = FindCardStats(a->controller);
        if (position >= 0) MarkCardFailed(&CardStatsTable[position], "EEPROM Dump Failed");
    }
    return nullptr;
}

int ShowEeprom(int fd, Controller* controller, const CardType* cardType) {
    BenchThreadArg arg{fd, controller->index, 0, cardType, controller, 0, nullptr};
    pthread_t thread;
    if (pthread_create(&thread, nullptr, EepromDumpThread, &arg) != 0) {
        printf("ERROR: Unable to create EEPROM dump thread for %d:%s\n", controller->card, cardType->name);
        return 0;
    }
    SleepMs(2);
    pthread_join(thread, nullptr);
    return 0;
}
