// tidediag's program state: one instance of each, owned by the program for
// the whole run. Start-up (startup.h) fills the card state once; the menus,
// the port tests and the stress test read it and write the failure log.
//
// Names every part of tidediag uses:
//   DeviceFd            descriptor of "/dev/kx9mod"; every driver request uses it
//   InstalledCards[4]   Controller records filled by the enumeration; a card's
//                       position is its index here (menus show position + 1)
//   InstalledCardTypes[4]  copy of the CardTypeTable row of each card (by
//                       devID); tests read these copies, never the table; only
//                       `connector` changes, once, by SelectConnectorType
//   CardCount           installed cards, 1-4 after a successful start-up
//   CurrentCard         position of the card chosen in the product menu
//   DebugMode           the program's debug switch; it is also the library's
//                       trace switch (console_settings.h, board_trace.h)
//   StopRequested       set to 1 by the stress test's stop key under StressLock;
//                       cleared by the menu loop before every product menu
//   StressLock          the stress test's one mutex
//   Failures            the failure log (failure_log.h): LogFailure,
//                       ClearFailureLog, ShowFailureSummary (failure_summary.h)
#pragma once

#include <pthread.h>

#include <atomic>

#include "board_trace.h"  // DebugMode
#include "card_types.h"
#include "driver_requests.h"
#include "failure_log.h"

inline constexpr int kMaxCards = 4;
static_assert(kMaxCards == kMaxControllers, "the enumeration fills exactly the installed-card array");

extern int DeviceFd;
extern Controller InstalledCards[kMaxCards];
extern CardType InstalledCardTypes[kMaxCards];
extern int CardCount;
extern int CurrentCard;
extern std::atomic<int> StopRequested;
extern pthread_mutex_t StressLock;

// Card number of a failure record: the controller's index + 1 (the driver's
// number, not the card's position in the list).
inline int CardNumberOf(const Controller* controller) { return controller->index + 1; }

// Position of a controller record in InstalledCards, or -1 when it is not one
// of them.
int CardPositionOf(const Controller* controller);

// Clears the card state and the failure log (start of the run).
void ClearProgramState();
