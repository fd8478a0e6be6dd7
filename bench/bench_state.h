// tidebench's shared state: the controllers, the per-card records with their
// per-port counters, the running totals, the flags and settings, the failure
// log and the one lock that guards them. Start-up and the test menu fill and
// reset it; the card, port, key-monitor and statistics threads and the
// single-threaded tests read and write it.
//
// Who may touch what, and how:
// - StatsLock is the program's only mutex (so there is no lock order). Hold it,
//   each time for one short step, around: LogFailure (it locks by itself);
//   every read and write of StopRequested and MessageShown by a test thread;
//   the reset and every update of a PortStats entry and of TestTotals; a port
//   thread's FIFO count polls, DTR/RTS read-backs and data compares, and its
//   XMIT/RECV/COMP debug lines with their 5 s pauses; the failure marks that
//   port and EEPROM dump threads set; the key monitor's error count of a port;
//   and each port line and the totals line of the statistics screen.
// - The settings that only the main thread writes, and only while no test
//   thread runs (DeviceFd, CardCount, TestDuration, InterfaceMode,
//   AsicLoopbackTest, RebootNeeded, EepromError, the records' card type and
//   controller references, Controllers), are plain ints read without the lock.
// - StatisticsEnabled, MessageShown and StopRequested are atomics: the exit
//   handler clears the first two while test threads may still run, and the
//   main thread may look at StopRequested; the threads still take StatsLock
//   around their reads and writes of MessageShown and StopRequested.
// - A card's failed/failureText are written by that card's own threads only
//   (see MarkCardFailed) and read by ShowTestResults after the joins.
//
// The threads that use this state (declared in card_threads.h and
// helper_threads.h) say there how a caller starts and ends them.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "card_types.h"
#include "console_settings.h"  // DebugMode: set once by main from "debug", never cleared
#include "driver_requests.h"
#include "failure_log.h"
#include "interface_modes.h"

inline constexpr const char* kBenchVersion = "2.10";  // shown in every banner

// ---- Controllers and cards ----

inline constexpr int kMaxCards = 16;
static_assert(kMaxCards == kMaxControllers);

// The controller records the enumeration fills (pciFind); a card's position is
// its index here. The driver holds their addresses: they never move.
extern Controller Controllers[kMaxCards];
// Controllers found, capped at 16 at configuration; cards 0 .. CardCount-1.
extern int CardCount;

// One port's counters, shown on the statistics screen. Every access is under
// StatsLock. A port thread zeroes all but lastByte when it starts.
struct PortStats {
    int32_t port;       // the port number, 0-31
    int32_t dtr;        // DTR output as last read back: 0 or 1
    int32_t rts;        // RTS output as last read back: 0 or 1
    char lastByte;      // a byte of the block last received intact; shown when printable
    uint64_t written;   // bytes written to the port
    uint64_t read;      // bytes read back
    uint64_t errors;    // failures counted on the port
};

// One card's record; record i belongs to the controller at position i.
struct CardStats {
    int32_t ports;                       // port count of the matched type (statistics rows)
    const CardType* cardType;            // the row matched at configuration
    Controller* controller;              // the card's controller (devID + index find the record)
    PortStats portStats[kMaxPorts];      // entry p for port p
    Controller* currentController;       // written at configuration and by WRITE EEPROM
    int32_t failed;                      // 0 passed; -1 failed (the single-port loopback writes 1)
    char failureText[80];                // text of the failure that marked the card
    const CardType* currentCardType;     // the type the tests use; WRITE EEPROM may replace it
};

// The 16 card records. Positions CardCount .. 15 stay zero.
extern CardStats CardStatsTable[kMaxCards];

// The position of the first card (below CardCount) whose controller has the
// same devID and index as `controller`, or -1. Port and EEPROM dump threads,
// which know only the Controller, find their card's record this way.
int FindCardStats(const Controller* controller);

// Marks a card failed: failed := -1 and failureText := text (cut at 79
// characters). The last mark of a card wins. Threads that run beside other
// test threads call it under StatsLock.
void MarkCardFailed(CardStats* card, const char* text);

// ---- Running totals ----

// Totals over all ports of the running test, in this order.
struct TestTotalsRecord {
    uint64_t txTotal;  // bytes written
    uint64_t rxTotal;  // bytes read back
    uint64_t txErrs;   // send failures
    uint64_t cmpErrs;  // compare failures
    uint64_t rxErrs;   // receive failures
};
extern TestTotalsRecord TestTotals;  // every access under StatsLock

// ---- Flags and settings ----

extern int DeviceFd;           // descriptor of "/dev/kx9mod", opened at start
extern int TestDuration;       // IO/ASIC test length in seconds; 0 = until S
extern int InterfaceMode;      // IntfMode code of the port tests: 1, 2 or 5; starts as 1 (RS232)
extern int AsicLoopbackTest;   // the ASIC test (internal loopback on every port) is running
extern int RebootNeeded;       // an EEPROM was cleared or written: reboot at the end
extern int EepromError;        // an EEPROM read, write or compare failed
// The statistics thread draws only while set. Set by the menu for IO and ASIC;
// cleared at every test menu and by the exit handler.
extern std::atomic<int> StatisticsEnabled;
// A failure message printed in debug mode is on screen: no statistics drawing
// and no new port pass while set. Set by LogFailure, cleared by the modem
// toggle check (and the exit handler).
extern std::atomic<int> MessageShown;
// Stop every running test: set by the S key; cleared by each card's IO/ASIC
// test before its port threads start and at the start of every test menu.
extern std::atomic<int> StopRequested;

// ---- Names ----

inline constexpr int kTestCount = 8;
// By menu number: 0 IO, 1 ASIC, 2 SHOW EEPROM, 3 CLEAR EEPROM, 4 WRITE EEPROM,
// 5 INTERRUPTS, 6 SINGLE PORT LOOPBACK, 7 ASIC MEMORY.
extern const char* const TestNames[kTestCount];
enum BenchTest : int {
    TestIo = 0,
    TestAsic = 1,
    TestShowEeprom = 2,
    TestClearEeprom = 3,
    TestWriteEeprom = 4,
    TestInterrupts = 5,
    TestSinglePortLoopback = 6,
    TestAsicMemory = 7,
};

// The interface-mode menu: entry m (0-2) shows InterfaceModeTable[m].name
// ("RS232", "RS422", "RS485") and selects InterfaceModeTable[m].code (1, 2, 5).
inline constexpr int kInterfaceModeMenuCount = kInterfaceModeCount;

// ---- The lock ----

extern pthread_mutex_t StatsLock;

// Holds StatsLock for the lifetime of the object.
class StatsLockGuard {
public:
    StatsLockGuard() { pthread_mutex_lock(&StatsLock); }
    ~StatsLockGuard() { pthread_mutex_unlock(&StatsLock); }
    StatsLockGuard(const StatsLockGuard&) = delete;
    StatsLockGuard& operator=(const StatsLockGuard&) = delete;
};

// StopRequested, read under StatsLock.
bool StopIsRequested();
