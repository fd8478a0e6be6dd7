// What start-up and the test menu do around a threaded test, for the programs
// that run one without the menu (the end-to-end driver and the benchmark):
// configure every board the driver lists and set the test's flags; the
// program's own StartThreadedTest and EndThreadedTest (threaded_test.h) then
// start and end the threads.
#pragma once

#include "bench_state.h"
#include "threaded_test.h"

// Opens the device, enumerates and configures every card. False (with a line
// on standard output) when no board is found or one has no card type.
bool ConfigureAllCards();

// The flags the menu sets for `test` (0 IO, 1 ASIC, 2 SHOW EEPROM).
void SetThreadedTestFlags(int test);
