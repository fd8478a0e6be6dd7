// The C library's own functions behind the ones the simulator interposes,
// looked up on first use (never before the program's start) and cached.
#pragma once

#include <dlfcn.h>

#include <atomic>

#include "race_annotations.h"

namespace tidesim {

// Returns the next definition of `name` after the simulator in the lookup
// order (the C library's), or nullptr when there is none. A race between two
// first callers only stores the same pointer twice.
template <typename F>
F RealFunction(std::atomic<F>& cache, const char* name) {
    TIDESIM_SHARED_ATOMIC(cache);
    F f = cache.load(std::memory_order_acquire);
    if (f == nullptr) {
        f = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
        cache.store(f, std::memory_order_release);
    }
    return f;
}

}  // namespace tidesim

// Declares a cached pointer to the real `name` of type `type` and evaluates to it.
#define TIDESIM_REAL(type, name)                                        \
    ([]() -> type {                                                     \
        static std::atomic<type> cache{nullptr};                        \
        return ::tidesim::RealFunction<type>(cache, #name);             \
    }())
