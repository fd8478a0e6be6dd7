#include <pthread.h>

#include "helper_threads.h"
#include "sleep_ms.h"

void CancellablePause(int ms) {
    int previous;
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, &previous);
    pthread_testcancel();
    SleepMs(ms);  // a cancellation point; the thread holds no lock and prints nothing here
    pthread_testcancel();
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous);
}
