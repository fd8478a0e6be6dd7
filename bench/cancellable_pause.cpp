#include <pthread.h>

#include "helper_threads.h"
#include "sleep_ms.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

// A cancel ends the thread by unwinding its frames without running their
// epilogues. AddressSanitizer does not see that unwinding, so the guard zones
// of the unwound frames would stay marked and its own clean-up at the
// thread's end would trip over them: clear the marks of the whole stack first.
// Without the sanitizer there is nothing to do.
void ForgetUnwoundFrames(void*) {
#if defined(__SANITIZE_ADDRESS__)
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
    void* low = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &low, &size) == 0) __asan_unpoison_memory_region(low, size);
    pthread_attr_destroy(&attr);
#endif
}

}  // namespace

void CancellablePause(int ms) {
    int previous;
    int unused;
    pthread_cleanup_push(ForgetUnwoundFrames, nullptr);
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, &previous);
    pthread_testcancel();
    SleepMs(ms);  // a cancellation point; the thread holds no lock and prints nothing here
    pthread_testcancel();
    pthread_setcancelstate(previous, &unused);
    pthread_cleanup_pop(0);
}
