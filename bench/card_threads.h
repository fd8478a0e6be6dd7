// The threaded tests IO, ASIC and SHOW EEPROM: one card thread per card, and
// under it one port thread per port (IO, ASIC) or one EEPROM dump thread.
//
// How the test menu runs them: for each card i fill a BenchThreadArg of its own
// {DeviceFd, i, 0, CardStatsTable[i].currentCardType, &Controllers[i], test, nullptr}
// and start CardTestThread with it (pthread_create(&t, nullptr, CardTestThread, &arg)),
// 20 ms apart; start the key monitor and statistics threads (helper_threads.h);
// then join every card thread that was started. A card thread ends by itself
// once its test is over: for IO and ASIC when its port threads have ended,
// which they do when StopRequested is set (the S key) or TestDuration seconds
// have passed. The argument records must stay unchanged until the joins.
#pragma once

#include <cstdint>

#include "bench_state.h"

// The argument of every card, port and EEPROM dump thread; one record per
// thread, owned by whoever starts and joins that thread.
struct BenchThreadArg {
    int32_t fd;                  // the device descriptor
    int32_t card;                // card thread: the card's position; port and dump threads: the controller's index
    int32_t port;                // port thread: the port, 0-31; 0 otherwise
    const CardType* cardType;    // the type the card is tested as (a card thread: currentCardType)
    Controller* controller;      // the card's controller
    int32_t test;                // card thread: TestIo, TestAsic or TestShowEeprom; 0 otherwise
    PortStats* portStats;        // port thread: the port's entry in its card's record; null otherwise
};

// Thread body of one card (arg: BenchThreadArg*): checks the card is where
// configuration found it, resets and initialises the controller, then runs
// RunCardIoTest (tests 0, 1) or ShowEeprom (test 2). A card the driver does
// not find is marked "PCI Find Device failed."; a failed reset is marked
// "Global Reset Failed!". Returns nullptr.
void* CardTestThread(void* arg);

// The IO or ASIC test of one card (ASIC when AsicLoopbackTest is set): clears
// StopRequested, starts one PortIoThread per port 10 ms apart (switching each
// port's internal loopback on first in the ASIC test), joins them in port
// order, and in the ASIC test switches every loopback off again. Always 0.
int RunCardIoTest(int fd, Controller* controller, const CardType* cardType);

// Thread body of one port (arg: BenchThreadArg*): passes of the 10240-byte
// pattern in 40 blocks of 256 bytes, each written, waited for, read back and
// compared, counted into the port's PortStats and TestTotals, until S or
// TestDuration. A failing port marks its card "IO Transfer Test Failed" or
// "ASIC Loopback Test Failed" when it ends. Returns nullptr.
void* PortIoThread(void* arg);

// Runs one EepromDumpThread for the card and waits for it. Always 0.
int ShowEeprom(int fd, Controller* controller, const CardType* cardType);

// Thread body (arg: BenchThreadArg*): prints the card's first 16 EEPROM bytes,
// or marks the card "EEPROM Dump Failed" when they cannot be read.
void* EepromDumpThread(void* arg);

// The port thread's pattern: byte i is 0x21 + (i mod 94), except the last, 0.
inline constexpr int kPatternBytes = 10240;
inline constexpr int kBlockBytes = 256;
inline constexpr int kPatternBlocks = kPatternBytes / kBlockBytes;  // 40
void BuildPortPattern(uint8_t* pattern);
