// Access to the loaded rack for the request handlers.
#pragma once

#include <cstdint>

#include "board_state.h"

namespace tidesim {

// The rack in service, or null before the first successful load. A model
// stays valid for the whole process once published (a reload retires it).
Model* CurrentModel();
// The shared window memory (every board's two ASIC windows, board i at i * 8 KB).
uint8_t* WindowBase();
inline constexpr int kWindowMemoryBytes = kMaxRackControllers * kWindowBytesPerBoard;

}  // namespace tidesim
