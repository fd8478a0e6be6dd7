// tidebench's test menu: the questions, the chosen test, and the threads of
// the threaded tests.
#pragma once

// Clears the flags and totals that every test cycle starts without:
// EepromError, RebootNeeded, StatisticsEnabled, AsicLoopbackTest, the five
// TestTotals and StopRequested.
void ClearTestFlags();

// One test menu: asks for the test and its settings, runs it and waits for it.
void RunTestMenu();

// Clears the screen and prints the banner.
void ShowBanner();

// The screen that explains the keys of the IO test.
void ShowTestKeys();

// The interface-mode menu; returns the chosen IntfMode code, 1, 2 or 5.
int SelectInterfaceMode();

// Asks the test length; returns it in seconds, 0 = until stopped.
int AskTestDuration();
