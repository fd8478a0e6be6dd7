// A small program that runs one threaded bench test (IO, ASIC or SHOW EEPROM)
// on every board the driver lists, the way the test menu starts and ends it,
// for the end-to-end tests of the card, key-monitor and statistics threads on
// a pseudo-terminal:
//     bench_threads_driver TEST MODE SECONDS [debug]
// TEST 0 IO, 1 ASIC, 2 SHOW EEPROM; MODE the interface mode code; SECONDS the
// test length (0 = until S). Prints the results screen at the end.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench_state.h"
#include "board.h"
#include "card_threads.h"
#include "console.h"
#include "helper_threads.h"
#include "test_results.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: %s TEST MODE SECONDS [debug]\n", argv[0]);
        return 2;
    }
    const int test = atoi(argv[1]);
    InterfaceMode = atoi(argv[2]);
    TestDuration = atoi(argv[3]);
    DebugMode = argc > 4 && strcmp(argv[4], "debug") == 0;

    DeviceFd = OpenNuvrelDevice(kDevicePath);
    CardCount = DeviceFd < 0 ? 0 : pciFind(DeviceFd, Controllers);
    if (CardCount <= 0) {
        printf("no boards\n");
        return 1;
    }
    if (CardCount > kMaxCards) CardCount = kMaxCards;
    for (int i = 0; i < CardCount; ++i) {
        const int row = FindCardTypeById(Controllers[i].devID);
        if (row < 0) {
            printf("no card type for %x\n", Controllers[i].devID);
            return 1;
        }
        Controllers[i].has_2nd_asic = CardTypeTable[row].secondAsic;
        Controllers[i].card = row;
        CardStats& card = CardStatsTable[i];
        card.controller = card.currentController = &Controllers[i];
        card.cardType = card.currentCardType = &CardTypeTable[row];
        card.ports = CardTypeTable[row].ports;
    }
    AsicLoopbackTest = test == TestAsic;
    StatisticsEnabled = test == TestIo || test == TestAsic;

    BenchThreadArg args[kMaxCards];
    pthread_t cards[kMaxCards];
    bool started[kMaxCards] = {};
    for (int i = 0; i < CardCount; ++i) {
        args[i] = BenchThreadArg{DeviceFd, i, 0, CardStatsTable[i].currentCardType, &Controllers[i], test, nullptr};
        started[i] = pthread_create(&cards[i], nullptr, CardTestThread, &args[i]) == 0;
        SleepMs(20);
    }
    SetRawKeyboard();
    pthread_t keys, stats;
    const bool keysStarted = pthread_create(&keys, nullptr, KeyMonitorThread, nullptr) == 0;
    SleepMs(10);
    const bool statsStarted = StatisticsEnabled && pthread_create(&stats, nullptr, StatisticsThread, nullptr) == 0;
    SleepMs(10);
    for (int i = 0; i < CardCount; ++i)
        if (started[i]) pthread_join(cards[i], nullptr);
    if (keysStarted) {
        pthread_cancel(keys);
        pthread_join(keys, nullptr);
    }
    if (statsStarted) {
        pthread_cancel(stats);
        pthread_join(stats, nullptr);
    }
    RestoreKeyboard();
    ShowTestResults();
    CloseNuvrelDevice(DeviceFd);
    return 0;
}
