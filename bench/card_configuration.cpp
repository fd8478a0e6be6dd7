/*
 * Matches each found controller to its card-type row and fills the controller and the card's
 * record from that row. It then maps the first card's register windows through DeviceFd.
 * ConfigureCards needs CardCount already set by the enumeration, and MapRegisterWindows needs the
 * device open.
 */
#include "card_configuration.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

#include "bench_state.h"
#include "register_window.h"

namespace {
constexpr unsigned kConfigDumpPauseS = 3;
}

bool ConfigureCard(int j) {
    Controller& controller = Controllers[j];
    int k = FindCardTypeById(controller.devID);
    // Returns before touching anything, so a card without a row keeps a zero record.
    if (k < 0) return false;
    const CardType& row = CardTypeTable[k];
    controller.has_2nd_asic = row.secondAsic;
    controller.card = k;
    CardStats& card = CardStatsTable[j];
    // The current and the configured references start out the same. Later tests may replace only
    // the current ones.
    card.currentController = card.controller = &controller;
    card.currentCardType = card.cardType = &row;
    card.ports = row.ports;
    return true;
}

int ConfigureCards() {
    int configured = 0;
    for (int j = 0; j < CardCount; ++j) {
        if (!ConfigureCard(j)) continue;
        ++configured;
        if (DebugMode) {
            const Controller& controller = Controllers[j];
            printf(" Configuring card[%d] = %2X : controller[%d] = %2X\n", j, CardStatsTable[j].cardType->deviceId, j,
                   controller.devID);
            printf(" controller[%d].asics = %d\n", j, controller.has_2nd_asic);
            fflush(stdout);
            sleep(kConfigDumpPauseS);
        }
    }
    return configured;
}

void MapRegisterWindows() {
    // A single mapping at offset 0 of the device covers both windows.
    void* mapped = mmap(nullptr, kMappedWindowBytes, PROT_READ | PROT_WRITE, MAP_SHARED, DeviceFd, 0);
    if (mapped == MAP_FAILED) {
        perror("mmap");
        return;
    }
    printf(" mapped device to %p\n", mapped);
    orbelPtr[0] = static_cast<volatile uint8_t*>(mapped);
    // The second window lies kAsicWindowBytes after the first and is set only when card 0 has two
    // ASICs. Otherwise orbelPtr[1] is left as it was.
    if (Controllers[0].has_2nd_asic) orbelPtr[1] = orbelPtr[0] + kAsicWindowBytes;
    printf("  orbelPtr[0] = %p\n", const_cast<uint8_t*>(orbelPtr[0]));
    printf("  orbelPtr[1] = %p\n", const_cast<uint8_t*>(orbelPtr[1]));
}
