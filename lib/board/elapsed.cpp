#include "elapsed.h"

#include <cstdint>

#if !defined(TIDE_PROFILE_BENCH)
double ElapsedSeconds(const struct timeval* later, const struct timeval* earlier) {
    // Unsigned subtraction, then the 32-bit signed view: no overflow on wrap.
    int32_t seconds = static_cast<int32_t>(static_cast<uint32_t>(later->tv_sec) -
                                           static_cast<uint32_t>(earlier->tv_sec));
    int32_t micros = static_cast<int32_t>(static_cast<uint32_t>(later->tv_usec) -
                                          static_cast<uint32_t>(earlier->tv_usec));
    return seconds + micros * 0.000001;
}
#endif
