// tideprod's program state: the globals, counters, flags and tables that the
// set-up dialogue, the test cycle, the card and port threads, the EEPROM stage,
// the interrupt test and the summary share. One instance of each, owned by the
// program; the test cycle clears the per-pass parts at the start of every pass.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "board_trace.h"  // DebugMode: set once at start from "debug"; also the library's trace switch
#include "card_types.h"
#include "driver_requests.h"
#include "failure_log.h"

// Card positions: one per Controller record; position i is the i-th controller found.
inline constexpr int kMaxCards = 16;
static_assert(kMaxCards == kMaxControllers);

// Descriptor of "/dev/kx9mod", opened at start and kept open until the process ends.
extern int DeviceFd;

// The controller array: cleared at start, filled once by the enumeration; the
// driver holds these addresses, so the records never move.
extern Controller Controllers[kMaxCards];

// Controllers the enumeration found (0-16); set once at start.
extern int CardsFound;
// Card positions tested in the current pass (positions 0 .. CardsToTest-1).
extern int CardsToTest;

// Card and port threads that have started their work and not yet finished it.
// Changed under TestLock; the main thread's wait loop reads it.
extern std::atomic<int> ActiveCount;
// Card threads inside their card memory test. Changed under TestLock; the
// memory-test barrier polls it without the lock.
extern std::atomic<int> MemoryTestCount;
// Set in debug mode by a failing port thread (under TestLock); read without the
// lock by every test thread. Cleared at the start of every pass.
extern std::atomic<int> AbortFlag;

// Set by the EEPROM stage when it wrote an EEPROM / when a write, read or compare failed.
extern int EepromProgrammed;
extern int EepromError;

// The test lock: guards the result records against the card and port threads,
// ActiveCount, MemoryTestCount and the locked steps of the card threads. Never
// held together with the failure lock (Failures.lock).
extern pthread_mutex_t TestLock;

// Outcome of one card position in the current pass.
struct CardResult {
    int32_t status;                // 0 while the card passes, -1 once it has failed
    char failureText[100];         // reason of the failure that marked the card
    int32_t cardNumber;            // physical_slot + 1; written with the failed mark, 0 until then
    int32_t controllerIndex;       // the controller's index; written with the failed mark
    char typeName[40];             // name of the type the card was tested as; written with the mark
    const CardType* enteredType;   // the type entered for this position
    int32_t enteredTypeIndex;      // 0-based row of the entered type
};

// The result table: one record per card position. Card and port threads reach
// their record through the controller's index, the EEPROM and interrupt stages
// through the position; the driver numbers its controllers 0 .. count-1 in list
// order, so both name the same record.
extern CardResult CardResults[kMaxCards];

// Argument of a card or port thread; one record per thread, owned by the
// function that starts and joins the thread.
struct TaskArg {
    int fd;                      // the device descriptor
    int port;                    // port of a port thread (0-31); 0 in a card thread's record
    const CardType* cardType;    // the row the card is tested as
    Controller* controller;      // the card's Controller record
};

// Card number as shown on screen and in the logs: physical_slot + 1.
inline int CardNumberOf(const Controller* controller) { return controller->physical_slot + 1; }

// The result record of a card reached through its controller's index, or
// nullptr when the index lies outside the result table.
CardResult* CardResultOf(const Controller* controller);

// Writes the entered type of card position `position` in its three places
// together: the result record's enteredType and enteredTypeIndex and the
// controller's `card`. Positions outside 0..kMaxCards-1 and rows outside the
// table are ignored.
void SetEnteredType(int position, int rowIndex);

// Marks a card failed with `reason`: status -1, failureText, typeName,
// cardNumber and controllerIndex. A card keeps the first reason it was marked
// with: when `result` already failed nothing changes and 0 is returned, else 1.
// Card and port threads hold TestLock around the call.
int MarkCardFailed(CardResult* result, const char* reason, const CardType* type,
                   const Controller* controller);

// Zeroes every result record (start of a pass).
void ClearResultTable();
