// What survives a run and a simulated reboot, kept in the state directory:
// each board's EEPROM (eeprom-<index>.bin, 1024 bytes), the identity each board
// came up with at its last reboot and the rack they belong to (boards.txt), and
// the number of reboots (reboots.txt). An empty directory name keeps nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tidesim {

bool EnsureStateDir(const std::string& dir, std::string& err);
bool LoadEepromFile(const std::string& dir, int index, uint8_t* out, int length);
bool SaveEepromFile(const std::string& dir, int index, const uint8_t* data, int length);
// The rack fingerprint and identities saved by SaveBoards; false when none.
bool LoadBoards(const std::string& dir, std::string& rackHash, std::vector<int>& identities);
bool SaveBoards(const std::string& dir, const std::string& rackHash, const std::vector<int>& identities);
int LoadRebootCount(const std::string& dir);
bool SaveRebootCount(const std::string& dir, int count);
// A stable fingerprint of rack text (FNV-1a, hex).
std::string RackFingerprint(const std::string& text);

}  // namespace tidesim
