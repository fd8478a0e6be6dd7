// The difference report of a sent and a received data block: both blocks are
// split recursively around their longest common run into a tree of runs that
// match, were inserted, deleted or changed; the tree is printed in order and
// freed at once. Its nodes are the program's only heap records.
#pragma once

#include <cstddef>
#include <cstdint>

// The kind of a difference node; DiffStatusNames gives the printed name.
enum DiffStatus : int32_t {
    DiffNone = 0,    // never built; printing skips it
    DiffMatch = 1,   // a run present in both blocks
    DiffInsert = 2,  // bytes only in the received block
    DiffDelete = 3,  // bytes only in the sent block
    DiffChange = 4,  // a stretch of the sent block that came back different
    DiffTriple = 5,  // inner node: before the common run, the run, after it
};
inline constexpr int kDiffStatusCount = 6;
extern const char* const DiffStatusNames[kDiffStatusCount];

// One node of the difference tree, allocated zero-filled. A Triple owns its
// three children; `data` and `otherData` borrow the caller's blocks.
struct DiffNode {
    int32_t status;
    DiffNode* left;    // Triple: the part before the common run, null when empty
    DiffNode* middle;  // Triple: the common run, a Match leaf
    DiffNode* right;   // Triple: the part after the common run, null when empty
    const uint8_t* data;  // sent bytes (Match, Delete, Change) or received bytes (Insert)
    uint32_t length;
    const uint8_t* otherData;  // Change: the received bytes; null otherwise
    uint32_t otherLength;      // Change: their count; 0 otherwise
};

// Offsets in the sent and the received block of the next line to print; both
// start at 0 with every report.
extern int32_t DiffSentPos;
extern int32_t DiffRecvPos;

// How the nodes are allocated (zero-filled, like calloc). Tests replace it to
// make an allocation fail.
extern void* (*DiffNodeAllocator)(size_t count, size_t size);

// How many leading bytes of a and b are equal (at most the smaller length).
uint32_t CommonPrefixLength(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength);

// The longest run of equal bytes of a and b, by exhaustive search: among runs
// of the same length the smallest start in a wins, then the smallest in b.
// All three outputs are 0 when no byte of a equals any byte of b.
void FindLongestMatch(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength,
                      uint32_t* aStart, uint32_t* bStart, uint32_t* runLength);

// A new leaf, or null when it cannot be allocated.
DiffNode* NewDiffLeaf(int32_t status, const uint8_t* data, uint32_t length, const uint8_t* otherData,
                      uint32_t otherLength);

// A new Triple node that takes ownership of its three children. When it cannot
// be allocated, the children are freed and the result is null.
DiffNode* NewDiffTriple(DiffNode* left, DiffNode* middle, DiffNode* right);

// The difference tree of the two blocks (a block is empty when its pointer is
// null or its length 0). Null when both are empty, and also when a node could
// not be allocated: then nothing of the tree is left allocated.
DiffNode* BuildDiff(const uint8_t* sent, uint32_t sentLength, const uint8_t* received,
                    uint32_t receivedLength);

// Prints the bytes as " %02x" each; beyond `limit` bytes only the first and the
// last limit/2 - 1 with " ..." between them.
void PrintHexElided(const uint8_t* data, uint32_t length, uint32_t limit);

// Prints one line per Match, Insert, Delete and Change leaf, in order, and
// advances DiffSentPos and DiffRecvPos past each. Null prints nothing.
void PrintDiff(const DiffNode* node);

// Frees a tree; null does nothing.
void FreeDiff(DiffNode* node);

// Prints the whole report: a heading line, then the tree's lines. When the tree
// cannot be built for want of memory it says so in place of the report.
void ReportDataDiff(const uint8_t* sent, uint32_t sentLength, const uint8_t* received,
                    uint32_t receivedLength);
