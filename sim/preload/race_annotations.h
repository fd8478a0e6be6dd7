// The simulator's shared flags, counters and cached pointers are std::atomic
// and read without a lock on purpose. Valgrind's DRD does not know C++
// atomics and would report every such access; this tells it these variables
// are meant to be shared. Outside valgrind the annotation costs a few
// instructions that do nothing.
#pragma once

#if __has_include(<valgrind/drd.h>)
#include <valgrind/drd.h>
#define TIDESIM_SHARED_ATOMIC(var) ANNOTATE_BENIGN_RACE_SIZED(&(var), sizeof(var), "std::atomic")
#else
#define TIDESIM_SHARED_ATOMIC(var) ((void)0)
#endif
