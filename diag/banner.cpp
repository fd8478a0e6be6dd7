/*
 * Holds the usage notice text and prints the opening screens of the run. ShowBanner resets the
 * terminal, then prints the program title and, on the next line, the part number, version and
 * build string at the same 27-column indent. ShowNotice prints the notice and the card limit, then
 * waits at PromptContinue.
 */
#include "banner.h"

#include <cstdio>

#include "prompts.h"
#include "screens.h"

namespace {
constexpr const char* kPartNumber = "4417029";
constexpr const char* kVersion = "2.08";
constexpr const char* kBuildDate = "Nov  5 2013";
}  // namespace

// The text has 17 newline-ended lines, the count kUsageNoticeLines states. Any change must keep
// that constant in step and every line within 80 columns.
const char* const UsageNotice =
    "\n"
    "USAGE NOTICE - PLEASE READ BEFORE YOU GO ON\n"
    "\n"
    "1. Permitted use. This program is provided only to check that the Tidewarden\n"
    "   Zephyrin and Halcyon boards made by Quorvex work properly. Any other use\n"
    "   of it is not authorised.\n"
    "\n"
    "2. No warranty. The program is provided \"as is\", without warranties of any\n"
    "   kind, express or implied, including warranties of merchantability,\n"
    "   fitness for a particular purpose and non-infringement.\n"
    "\n"
    "3. Limitation of liability. In no event shall Quorvex be liable for any\n"
    "   indirect, special, incidental, consequential or punitive damages arising\n"
    "   out of the use of this program or of the inability to use it.\n"
    "\n"
    "4. If you do not accept these terms, do not use this program: remove the CD\n"
    "   from the drive and power the system down.\n";

void ShowBanner() {
    ResetTerminal();
    // Printing an empty string at width 27 yields 27 spaces, the same indent the next line writes
    // out literally.
    printf("%27s%s\n", "", "Quorvex Diagnostic Utility");
    printf("                           %s v%s %s\n", kPartNumber, kVersion, kBuildDate);
}

void ShowNotice() {
    printf("%s", UsageNotice);
    printf("\n");
    printf("This diagnostic supports up to 4 Tidewarden cards per PC simultaneously.\n");
    printf("\n");
    PromptContinue();
}
