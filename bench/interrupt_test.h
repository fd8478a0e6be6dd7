// The INTERRUPTS test: every port of every card, run in the main thread.
#pragma once

// For each card and each of its ports, in the chosen InterfaceMode: disable and
// enable the port's interrupt events, send "KX" through the loopback plug, read
// it back and ask the driver for the events seen. Every failed step prints its
// line and fails the port; the steps after it still run. A failing port marks
// its card "Interrupt test failed.". A failed interface mode setting ends the
// whole test at once. Lines name the card by its controller's index. Returns
// 0 when every port passed, else -1. No other thread may run meanwhile.
int RunInterruptTest();
