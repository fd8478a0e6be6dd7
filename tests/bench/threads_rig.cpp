#include "threads_rig.h"

#include <cstdio>

#include "board.h"
#include "card_threads.h"
#include "console.h"
#include "helper_threads.h"

namespace {
BenchThreadArg gCardArgs[kMaxCards];
}  // namespace

bool ConfigureAllCards() {
    DeviceFd = OpenNuvrelDevice(kDevicePath);
    CardCount = DeviceFd < 0 ? 0 : pciFind(DeviceFd, Controllers);
    if (CardCount <= 0) {
        printf("no boards\n");
        return false;
    }
    if (CardCount > kMaxCards) CardCount = kMaxCards;
    for (int i = 0; i < CardCount; ++i) {
        const int row = FindCardTypeById(Controllers[i].devID);
        if (row < 0) {
            printf("no card type for %x\n", Controllers[i].devID);
            return false;
        }
        Controllers[i].has_2nd_asic = CardTypeTable[row].secondAsic;
        Controllers[i].card = row;
        CardStats& card = CardStatsTable[i];
        card.controller = card.currentController = &Controllers[i];
        card.cardType = card.currentCardType = &CardTypeTable[row];
        card.ports = CardTypeTable[row].ports;
    }
    return true;
}

void StartThreadedTest(int test, ThreadedTestRun* run) {
    AsicLoopbackTest = test == TestAsic;
    StatisticsEnabled = test == TestIo || test == TestAsic;
    for (int i = 0; i < CardCount; ++i) {
        gCardArgs[i] = BenchThreadArg{DeviceFd, i, 0, CardStatsTable[i].currentCardType, &Controllers[i], test, nullptr};
        run->started[i] = pthread_create(&run->cards[i], nullptr, CardTestThread, &gCardArgs[i]) == 0;
        SleepMs(20);
    }
    SetRawKeyboard();
    run->keysStarted = pthread_create(&run->keys, nullptr, KeyMonitorThread, nullptr) == 0;
    SleepMs(10);
    run->statsStarted = StatisticsEnabled && pthread_create(&run->stats, nullptr, StatisticsThread, nullptr) == 0;
    SleepMs(10);
}

void EndThreadedTest(ThreadedTestRun* run) {
    for (int i = 0; i < CardCount; ++i)
        if (run->started[i]) pthread_join(run->cards[i], nullptr);
    if (run->keysStarted) {
        pthread_cancel(run->keys);
        pthread_join(run->keys, nullptr);
    }
    if (run->statsStarted) {
        pthread_cancel(run->stats);
        pthread_join(run->stats, nullptr);
    }
    RestoreKeyboard();
}
