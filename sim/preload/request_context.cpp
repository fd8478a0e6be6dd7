#include "request_context.h"

#include "tidesim_control.h"

namespace tidesim {
namespace {
thread_local int tRequestFlags = 0;
}  // namespace

void SetCurrentRequestFlags(int flags) { tRequestFlags = flags; }

int CurrentRequestFlags() { return tRequestFlags; }

}  // namespace tidesim
