#include "request_context.h"

#include "tidesim_control.h"

namespace tidesim {
namespace {
// Initial-exec: read on every request without a call into the dynamic loader.
__attribute__((tls_model("initial-exec"))) thread_local int tRequestFlags = 0;
}  // namespace

void SetCurrentRequestFlags(int flags) { tRequestFlags = flags; }

int CurrentRequestFlags() { return tRequestFlags; }

}  // namespace tidesim
