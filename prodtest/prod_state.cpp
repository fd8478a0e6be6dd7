/*
 * Defines the shared program state declared in prod_state.h and the helpers that reach and update
 * the result table. A card's result record is found through its controller's index. Its entered
 * type is written into the result record and the controller together, and a failure mark keeps
 * only the first reason.
 */
#include "prod_state.h"

#include <cstdio>
#include <cstring>

int DeviceFd = -1;
Controller Controllers[kMaxCards];
int CardsFound = 0;
int CardsToTest = 0;
std::atomic<int> ActiveCount{0};
std::atomic<int> MemoryTestCount{0};
std::atomic<int> AbortFlag{0};
int EepromProgrammed = 0;
int EepromError = 0;
pthread_mutex_t TestLock = PTHREAD_MUTEX_INITIALIZER;
CardResult CardResults[kMaxCards];

CardResult* CardResultOf(const Controller* controller) {
    if (controller == nullptr || controller->index < 0 || controller->index >= kMaxCards) return nullptr;
    return &CardResults[controller->index];
}

void SetEnteredType(int position, int rowIndex) {
    const CardType* row = CardTypeAt(rowIndex);
    if (position < 0 || position >= kMaxCards || row == nullptr) return;
    CardResults[position].enteredType = row;
    CardResults[position].enteredTypeIndex = rowIndex;
    Controllers[position].card = rowIndex;
}

int MarkCardFailed(CardResult* result, const char* reason, const CardType* type,
                   const Controller* controller) {
    // A failed record keeps its first reason; the 0 return tells the caller that this later mark
    // was dropped.
    if (result == nullptr || result->status != 0) return 0;
    result->status = -1;
    snprintf(result->failureText, sizeof result->failureText, "%s", reason ? reason : "");
    snprintf(result->typeName, sizeof result->typeName, "%s", type ? type->name : "");
    if (controller != nullptr) {
        result->cardNumber = CardNumberOf(controller);
        result->controllerIndex = controller->index;
    }
    return 1;
}

void ClearResultTable() { memset(CardResults, 0, sizeof CardResults); }
