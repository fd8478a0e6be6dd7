// The two threads that serve the operator while IO, ASIC or SHOW EEPROM runs:
// the key monitor (S stops the test; D and R toggle DTR and RTS on every port
// and check the looped-back inputs) and the statistics screen.
//
// How the test menu runs them, after starting the card threads and switching
// the keyboard to raw mode (SetRawKeyboard):
//     pthread_t keys, stats;
//     pthread_create(&keys, nullptr, KeyMonitorThread, nullptr);       // IO, ASIC, SHOW EEPROM
//     pthread_create(&stats, nullptr, StatisticsThread, nullptr);      // IO, ASIC (StatisticsEnabled set)
//     ... join the card threads ...
//     pthread_cancel(keys); pthread_join(keys, nullptr);
//     if StopRequested (S): pthread_join(stats, nullptr);  // it ends by itself
//     else: pthread_cancel(stats); pthread_join(stats, nullptr);
//     RestoreKeyboard();
// Each thread keeps cancellation disabled except inside its pauses, so a
// cancel takes effect only there: never while it holds StatsLock, reads a key
// or prints. It then ends within one pause period (3 s before the first poll
// or drawing, 50 ms / 250 ms between them, 5 s in debug mode). Cancelling and
// joining a thread that already ended by itself (after S) is safe too.
#pragma once

#include "bench_state.h"

// Thread body (arg unused): first poll after 3 s, then one key every 50 ms
// (plus 5 s in debug mode). S sets StopRequested and ends the thread. D and R,
// only in RS232 outside the ASIC test, flip the level DTR or RTS is driven to
// (both start at 0 with every start of the thread) and check every port of
// every card with CheckModemToggle; a port that fails counts one error.
void* KeyMonitorThread(void* arg);

// Drives DTR (key D/d) or RTS (R/r) of the port to `level` and reads the
// inputs the connector loops it to; each input that differs is logged
// (LogFailure). Returns 1 when any differs, else 0 (also for other keys). In
// debug mode, when a message is shown, it clears MessageShown and pauses 5 s.
int CheckModemToggle(int fd, Controller* controller, int port, int key, int level, int connector);

// Thread body (arg unused): after 3 s, draws the statistics screen every 250
// ms (5 s in debug mode) while StatisticsEnabled is set and no message is
// shown; once StopRequested is set it draws once more, prints the halt line
// and ends.
void* StatisticsThread(void* arg);

// One drawing of the statistics screen.
void DrawStatistics();

// A pause of the two helper threads: the only place where they can be
// cancelled. They run with cancellation disabled; the pause enables it for
// its own length and then puts back the state it found.
void CancellablePause(int ms);
