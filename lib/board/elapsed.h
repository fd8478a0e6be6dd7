// Seconds between two times of day.
#pragma once

#include <sys/time.h>

#if !defined(TIDE_PROFILE_BENCH)
// (later - earlier) in seconds, the second and microsecond differences each
// taken as 32-bit signed numbers.
double ElapsedSeconds(const struct timeval* later, const struct timeval* earlier);
#endif
