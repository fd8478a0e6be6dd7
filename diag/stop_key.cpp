#include "stop_key.h"

#include <poll.h>
#include <unistd.h>

#include "diag_state.h"

void CheckStopKey() {
    // A read on a terminal that is not (or not yet) in raw mode, or on an
    // empty pipe, would wait for input while the caller holds StressLock and
    // stall every stress thread; look first, without waiting.
    struct pollfd input = {STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 0) != 1) return;
    char key = 0;
    if (read(STDIN_FILENO, &key, 1) == 1 && (key == 'S' || key == 's')) StopRequested = 1;
}
