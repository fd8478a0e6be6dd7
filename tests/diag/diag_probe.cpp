// Drives pieces of tidediag on whatever terminal it is started on; the
// pseudo-terminal tests run it and watch what it prints.
//
//   diag_probe summary N   logs N records, shows the failure summary, prints DONE
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag_state.h"
#include "failure_summary.h"

int main(int argc, char** argv) {
    if (argc >= 3 && strcmp(argv[1], "summary") == 0) {
        ClearProgramState();
        for (int i = 1, n = atoi(argv[2]); i <= n; ++i) LogFailure(-1, 1, 1, "PORT I/O", "record %d", i);
        ShowFailureSummary();
        printf("DONE\n");
        return 0;
    }
    fprintf(stderr, "usage: diag_probe summary N\n");
    return 2;
}
