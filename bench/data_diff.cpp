/*
 * Builds, prints and frees a difference tree for a sent and a received block. BuildDiff finds the
 * longest common run and recurses on the parts before and after it. The result is a Triple whose
 * middle child is a Match leaf, and whose other leaves are Insert, Delete or Change. PrintDiff
 * walks the tree left to right, using DiffSentPos and DiffRecvPos as running offsets shared
 * between calls, so ReportDataDiff resets them before each print. Every node comes from
 * DiffNodeAllocator, and FreeDiff releases the whole tree.
 */
#include "data_diff.h"

#include <cstdio>
#include <cstdlib>

// Indexed by DiffStatus, so the order must follow the enum's values.
const char* const DiffStatusNames[kDiffStatusCount] = {"None",   "Match",  "Insert",
                                                        "Delete", "Change", "Triple"};

int32_t DiffSentPos = 0;
int32_t DiffRecvPos = 0;

// Zero-filling matters: a leaf's left, middle and right stay null, which is what ends FreeDiff's
// recursion.
void* (*DiffNodeAllocator)(size_t count, size_t size) = calloc;

namespace {

// Printing limits of a line's bytes: a Change shows both of its stretches in
// little room, the other runs show more.
constexpr uint32_t kChangeLimit = 8;
// With kRunLimit a run of up to 18 bytes is shown whole, and a longer one as its first 8 and last
// 8 bytes. With kChangeLimit each side shows at most 3 + 3 bytes.
constexpr uint32_t kRunLimit = 18;

bool IsEmpty(const uint8_t* block, uint32_t length) { return block == nullptr || length == 0; }

}  // namespace

uint32_t CommonPrefixLength(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength) {
    uint32_t i = 0;
    while (i < aLength && i < bLength && a[i] == b[i]) ++i;
    return i;
}

void FindLongestMatch(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength,
                      uint32_t* aStart, uint32_t* bStart, uint32_t* runLength) {
    uint32_t bestA = 0, bestB = 0, best = 0;
    // Every pair of start positions is tried, and each try compares a prefix, so the cost grows
    // with aLength times bLength times the run length.
    for (uint32_t i = 0; i < aLength; ++i) {
        for (uint32_t j = 0; j < bLength; ++j) {
            uint32_t n = CommonPrefixLength(a + i, aLength - i, b + j, bLength - j);
            if (n > best) {
                best = n;
                bestA = i;
                bestB = j;
            }
        }
    }
    *aStart = bestA;
    *bStart = bestB;
    *runLength = best;
}

DiffNode* NewDiffLeaf(int32_t status, const uint8_t* data, uint32_t length, const uint8_t* otherData,
                      uint32_t otherLength) {
    // Only the leaf fields are set; the child pointers rely on the allocator's zero fill.
    DiffNode* node = static_cast<DiffNode*>(DiffNodeAllocator(1, sizeof(DiffNode)));
    if (node == nullptr) return nullptr;
    node->status = status;
    node->data = data;
    node->length = length;
    node->otherData = otherData;
    node->otherLength = otherLength;
    return node;
}

DiffNode* NewDiffTriple(DiffNode* left, DiffNode* middle, DiffNode* right) {
    DiffNode* node = static_cast<DiffNode*>(DiffNodeAllocator(1, sizeof(DiffNode)));
    // The children are freed here so a caller never has to clean up after a failed Triple.
    if (node == nullptr) {
        FreeDiff(left);
        FreeDiff(middle);
        FreeDiff(right);
        return nullptr;
    }
    node->status = DiffTriple;
    node->left = left;
    node->middle = middle;
    node->right = right;
    return node;
}

DiffNode* BuildDiff(const uint8_t* sent, uint32_t sentLength, const uint8_t* received,
                    uint32_t receivedLength) {
    bool noSent = IsEmpty(sent, sentLength);
    bool noReceived = IsEmpty(received, receivedLength);
    if (noSent && noReceived) return nullptr;
    if (noSent) return NewDiffLeaf(DiffInsert, received, receivedLength, nullptr, 0);
    if (noReceived) return NewDiffLeaf(DiffDelete, sent, sentLength, nullptr, 0);
    // Identical blocks become a single Match leaf without the exhaustive search.
    if (sentLength == receivedLength && CommonPrefixLength(sent, sentLength, received, receivedLength) == sentLength)
        return NewDiffLeaf(DiffMatch, sent, sentLength, nullptr, 0);

    // Example: sent 01 02 03 04 and received 09 02 03 05 give i=1, j=1, n=2. The part after is 04
    // against 05, and the part before is 01 against 09; each has no common byte, so each becomes a
    // Change leaf around the Match of 02 03.
    uint32_t i = 0, j = 0, n = 0;
    FindLongestMatch(sent, sentLength, received, receivedLength, &i, &j, &n);
    // A single common byte never splits the blocks.
    if (n < 2) return NewDiffLeaf(DiffChange, sent, sentLength, received, receivedLength);

    // A null part is an empty part unless that part of the blocks holds bytes:
    // then a node could not be allocated and the whole tree is given up.
    DiffNode* right = BuildDiff(sent + i + n, sentLength - i - n, received + j + n, receivedLength - j - n);
    // The right part is built first: if it fails, nothing else is allocated yet and there is
    // nothing to free. The after part is empty only when both i + n == sentLength and j + n ==
    // receivedLength.
    if (right == nullptr && (i + n < sentLength || j + n < receivedLength)) return nullptr;
    DiffNode* middle = NewDiffLeaf(DiffMatch, sent + i, n, nullptr, 0);
    if (middle == nullptr) {
        FreeDiff(right);
        return nullptr;
    }
    // A null left part is legitimate only when i and j are both 0. Otherwise it means an
    // allocation failed, and the two nodes already made are freed.
    DiffNode* left = BuildDiff(sent, i, received, j);
    if (left == nullptr && (i > 0 || j > 0)) {
        FreeDiff(middle);
        FreeDiff(right);
        return nullptr;
    }
    return NewDiffTriple(left, middle, right);
}

void PrintHexElided(const uint8_t* data, uint32_t length, uint32_t limit) {
    if (length <= limit) {
        for (uint32_t k = 0; k < length; ++k) printf(" %02x", data[k]);
        return;
    }
    // Needs limit of at least 2, or the unsigned subtraction wraps. Example: limit 8 and length 10
    // give shown 3, printing bytes 0-2, " ...", then bytes 7-9.
    uint32_t shown = limit / 2 - 1;
    for (uint32_t k = 0; k < shown; ++k) printf(" %02x", data[k]);
    printf(" ...");
    for (uint32_t k = length - shown; k < length; ++k) printf(" %02x", data[k]);
}

void PrintDiff(const DiffNode* node) {
    if (node == nullptr) return;
    switch (node->status) {
        case DiffTriple:
            PrintDiff(node->left);
            PrintDiff(node->middle);
            PrintDiff(node->right);
            return;
        case DiffMatch:
        case DiffInsert:
        case DiffDelete:
        case DiffChange:
            break;
        default:
            // DiffNone and any unknown status print nothing and leave the positions unchanged.
            return;
    }
    // The positions are printed before they are advanced, so each line shows where its leaf starts
    // in each block.
    printf("[%3d %3d] %-6s ", DiffSentPos, DiffRecvPos, DiffStatusNames[node->status]);
    int length = static_cast<int>(node->length);
    int otherLength = static_cast<int>(node->otherLength);
    if (node->status == DiffChange) {
        printf("[%3d %3d]", length, otherLength);
        PrintHexElided(node->data, node->length, kChangeLimit);
        printf(" -> ");
        PrintHexElided(node->otherData, node->otherLength, kChangeLimit);
    } else {
        printf("[%7d]", length);
        PrintHexElided(node->data, node->length, kRunLimit);
    }
    printf("\n");
    // A Change advances each block by its own length. Insert moves only the received offset and
    // Delete only the sent one. In the example above, the lines are at [0 0], [1 1] and [3 3].
    switch (node->status) {
        case DiffMatch:
            DiffSentPos += length;
            DiffRecvPos += length;
            break;
        case DiffInsert:
            DiffRecvPos += length;
            break;
        case DiffDelete:
            DiffSentPos += length;
            break;
        default:  // Change
            DiffSentPos += length;
            DiffRecvPos += otherLength;
            break;
    }
}

void FreeDiff(DiffNode* node) {
    if (node == nullptr) return;
    FreeDiff(node->left);
    FreeDiff(node->middle);
    FreeDiff(node->right);
    free(node);
}

// A report prints nothing to free up afterwards: the tree lives only for this call.
void ReportDataDiff(const uint8_t* sent, uint32_t sentLength, const uint8_t* received,
                    uint32_t receivedLength) {
    DiffNode* tree = BuildDiff(sent, sentLength, received, receivedLength);
    // A null tree is ambiguous: it is normal when both blocks are empty, which prints just the
    // heading, and means out of memory otherwise.
    if (tree == nullptr && !(IsEmpty(sent, sentLength) && IsEmpty(received, receivedLength))) {
        printf("Difference report given up: out of memory\n");
        return;
    }
    // The reset is needed because PrintDiff keeps adding to the offsets left by the previous
    // report.
    DiffSentPos = 0;
    DiffRecvPos = 0;
    printf("Position  Status Length    Data\n");
    PrintDiff(tree);
    FreeDiff(tree);
}
