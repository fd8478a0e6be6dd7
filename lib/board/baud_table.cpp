/*
 * Linear search of the ascending rate table, stopping at its zero end row.
 */
#include "baud_table.h"

const BaudRow* FindBaudRow(int rate) {
    for (const BaudRow& row : BaudTable) {
        if (row.rate == 0) return nullptr;
        if (row.rate == rate) return &row;
    }
    return nullptr;
}
