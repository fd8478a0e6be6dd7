// The thread of one card under test.
#pragma once

// Thread body of one card (argument: its TaskArg): find the board, reset and
// initialise it under the test lock, test its memory (board types), wait at
// the memory-test barrier, reset and initialise it again and run its port
// tests. Interface types skip the memory test and the barrier. Returns nullptr.
void* testCardTask(void* arg);

// PCI vendor id of every Tidewarden board.
inline constexpr int kTidewardenVendorId = 0x7C1E;
