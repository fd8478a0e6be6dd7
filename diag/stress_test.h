// The stress test: the port I/O pattern streamed through every port of every
// installed card at once, one thread per card and one per port, until the
// operator presses S.
#pragma once

#include <cstdint>

#include "diag_state.h"

// Argument of a card or port thread; one record per thread, owned by the
// function that creates and joins the thread.
struct StressThreadArg {
    int32_t fd;              // DeviceFd
    int32_t cardIndex;       // card thread: the card's position; port thread: the controller's index
    int32_t port;            // port thread: 0-31; card thread: 0
    CardType* cardType;      // the card's entry in InstalledCardTypes
    Controller* controller;  // the card's entry in InstalledCards
};

// The stress test screen. "B" (either case) goes back without starting
// anything. Otherwise asks the connector question of every card that still
// needs one, switches standard input to raw key polling, starts one card
// thread per installed card 20 ms apart, waits for all of them (the run ends
// when a port thread sees S), restores the terminal and shows the failure
// summary of the whole run. Returns 100 (the product menu).
int StressTest();

// Card thread body (a StressThreadArg): announces the card and runs its port
// threads through StartPortStressThreads.
void* CardStressThread(void* arg);

// Starts one PortStressThread per port of the card type (at most 32) 10 ms
// apart, the first 50 ms after the call, and joins them in port order. The
// threads' records take the descriptor from DeviceFd. A port thread that
// cannot be created is reported and logged, and never joined. Returns 0.
int StartPortStressThreads(int fd, Controller* controller, CardType* cardType);
