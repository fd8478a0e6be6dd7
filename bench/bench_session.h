// tidebench's start-up and session: opening the driver, the card
// configuration, the register-window mapping and the test cycles.
#pragma once

// Opens "/dev/kx9mod" into DeviceFd and enumerates the controllers into
// Controllers. Returns -1 when the node cannot be opened, 0 when no controller
// was found or the enumeration failed (the device stays open), else the count
// the enumeration reported, which is also stored in CardCount; then installs
// OnSignal for the interrupt signal and ExitCleanup as exit handler.
int OpenAndFindCards();

// The exit handler: clears MessageShown and StatisticsEnabled (a statistics
// thread still running stops drawing), closes the device, then restores the
// terminal when it is in raw key mode.
void ExitCleanup();

// Configures every card by its device id, maps the first card's register
// windows and runs test cycles until the operator quits, an EEPROM tool asks
// for a reboot, or a found controller has no card type.
void RunBenchSession();
