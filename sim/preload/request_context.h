// What the interposer knows about the request being served on this thread,
// for the device model (see tidesim::CurrentRequestFlags in tidesim_control.h).
#pragma once

namespace tidesim {

// Sets the open flags of the descriptor the current request came in on (0 after it).
void SetCurrentRequestFlags(int flags);

}  // namespace tidesim
