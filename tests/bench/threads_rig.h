// What start-up and the test menu do around a threaded test, for the programs
// that run one without the menu (the end-to-end driver and the benchmark):
// configure every board the driver lists and set the test's flags; the
// program's own StartThreadedTest and EndThreadedTest (threaded_test.h) then
// start and end the threads.
#pragma once

#include <string>

#include "bench_state.h"
#include "threaded_test.h"

// Opens the device, enumerates and configures every card. False when the
// device cannot be opened, the driver's board search fails or finds no board
// ("no boards: " and the cause), or a board it lists has no card type ("a
// board has no card type: " and the boards with their device ids); `why` then
// holds that line, without a newline.
bool ConfigureAllCards(std::string* why);

// The same, printing the line that says why on standard output when it fails.
bool ConfigureAllCards();

// The flags the menu sets for `test` (0 IO, 1 ASIC, 2 SHOW EEPROM).
void SetThreadedTestFlags(int test);
