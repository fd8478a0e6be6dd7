// One port's share of the stress test.
#pragma once

// Port thread body (a StressThreadArg): passes through every RS mode of its
// card type, four chunks of the port I/O pattern and a priority byte per
// mode, until a stop check sees StopRequested; prints a line for every failed
// step and goes on. At the end, when any step failed in the run, logs one
// "STRESS" record for the port. StressLock is held only around each console
// dot, each stop check, each FIFO count request, each data compare and that
// final record.
void* PortStressThread(void* arg);
