#include "answers_file.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "banner.h"
#include "card_types.h"
#include "prod_state.h"

namespace {

// The messages stay on screen this long before manual entry clears it.
constexpr unsigned kErrorPauseSeconds = 10;
// Time to read the answers before the pass starts on its own.
constexpr unsigned kInfoPauseSeconds = 3;

}  // namespace

int FindCardType(const char* text) {
    for (int i = 0; i < CardTypeCount; ++i) {
        if (strstr(CardTypeTable[i].name, text) != nullptr) {
            printf("\n %d = %s", i, CardTypeTable[i].name);
            return i;
        }
    }
    return -1;
}

int ReadAnswersFile() {
    FILE* file = fopen(kAnswersFileName, "r");
    if (file == nullptr) return -1;  // no answers: ask the operator, silently

    char text[256] = {};
    int count = 0;
    int items = fscanf(file, "%255s %d", text, &count);
    fclose(file);

    if (items < 2) {
        printf(" *ERROR* Could not read proper arguments from flash drive.\n");
        printf("         Please enter the desired values manually when prompted.\n");
        sleep(kErrorPauseSeconds);
        return -1;
    }

    int row = FindCardType(text);
    if (row < 0) {
        printf(" *ERROR* card type '%s' not recognized\n", text);
        printf("         Please enter the desired values manually when prompted.\n");
        sleep(kErrorPauseSeconds);
        return -1;
    }

    // The result table and the controller array hold 16 positions; a larger
    // count is returned as read and rejected by the pass loop.
    for (int position = 0; position < count && position < kMaxCards; ++position)
        SetEnteredType(position, row);

    ShowBanner();
    printf(" INFO: %d cards specified.\n", count);
    printf(" INFO: Card type %s (#%d) specified.\n", text, row);
    printf(" INFO: Program will now run automatically.\n");
    sleep(kInfoPauseSeconds);
    return count;
}
