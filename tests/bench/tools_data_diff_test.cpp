// The difference report of a sent and a received block: the exact lines for
// deletions, insertions, changes, the tie rule and the elided byte runs, and a
// report that runs out of memory part-way through building its tree.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "data_diff.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#else
#include <malloc.h>
#endif

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// Every report prints this heading first, even for two empty blocks or null pointers, so each
// expected text begins with it.
const std::string kHeading = "Position  Status Length    Data\n";

// Reads two hex digits per byte and skips spaces, so "aa bb" gives {0xaa, 0xbb}; every byte must
// be written as exactly two digits.
std::vector<uint8_t> Hex(const std::string& text) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// count bytes first, first+1, ... (wrapping at 256).
std::vector<uint8_t> Counting(int count, int first) {
    // Counting(20, 0x80) gives 80 through 93, which the 20-byte Change case elides to "80 81 82
    // ... 91 92 93".
    std::vector<uint8_t> out;
    for (int i = 0; i < count; ++i) out.push_back(static_cast<uint8_t>(first + i));
    return out;
}

// Runs one full report with stdout captured and returns the printed text; the vector sizes are
// narrowed to the uint32_t lengths ReportDataDiff takes.
std::string Report(const std::vector<uint8_t>& sent, const std::vector<uint8_t>& received) {
    CaptureStdout();
    ReportDataDiff(sent.data(), static_cast<uint32_t>(sent.size()), received.data(),
                   static_cast<uint32_t>(received.size()));
    return GetCapturedStdout();
}

// Checks that nothing allocated since it was made is still held: the leak
// checker in the sanitizer build, the allocator's own bytes in use otherwise.
class NoLeak {
public:
#if defined(__SANITIZE_ADDRESS__)
    // The leak checker returns nonzero when it finds leaked blocks, and as a recoverable check it
    // does not end the test.
    bool Held() const { return __lsan_do_recoverable_leak_check() != 0; }
#else
    // Any net change in the allocator's bytes in use since construction counts as held, whether it
    // grew or shrank.
    bool Held() const { return mallinfo2().uordblks != inUse_; }

private:
    size_t inUse_ = mallinfo2().uordblks;
#endif
};

// Each case holds a name printed on failure, the two blocks, and the expected lines that follow
// the heading.
struct ReportCase {
    const char* name;
    std::vector<uint8_t> sent;
    std::vector<uint8_t> received;
    std::string lines;  // after the heading
};

// A line reads "[sent recv] Status [length] data". A Change shows both lengths and "sent ->
// received". A Match, Insert or Delete run of up to 18 bytes prints whole; 19 or more shows its
// first 8 and last 8 bytes around "...". Each side of a Change prints whole up to 8 bytes and is
// cut to 3 and 3 from 9 on. Common runs of one byte never split a block, while a run of two or
// more does.
TEST(DataDiffTest, ReportLines) {
    std::vector<uint8_t> twice = Counting(512, 0);
    const ReportCase cases[] = {
        {"two empty blocks", {}, {}, ""},
        {"two equal 512-byte blocks", twice, twice,
         "[  0   0] Match  [    512] 00 01 02 03 04 05 06 07 ... f8 f9 fa fb fc fd fe ff\n"},
        {"fifth byte came back as ff", Hex("00 01 02 03 04 05 06 07 08 09"), Hex("00 01 02 03 ff 05 06 07 08 09"),
         "[  0   0] Match  [      4] 00 01 02 03\n"
         "[  4   4] Change [  1   1] 04 ->  ff\n"
         "[  5   5] Match  [      5] 05 06 07 08 09\n"},
        {"deletion advances only the sent position", Hex("aa bb cc dd ee"), Hex("aa bb dd ee"),
         "[  0   0] Match  [      2] aa bb\n"
         "[  2   2] Delete [      1] cc\n"
         "[  3   2] Match  [      2] dd ee\n"},
        {"insertion advances only the received position", Hex("21 22 23 24"), Hex("21 22 7f 23 24"),
         "[  0   0] Match  [      2] 21 22\n"
         "[  2   2] Insert [      1] 7f\n"
         "[  2   3] Match  [      2] 23 24\n"},
        {"trailing insertion", Hex("10 11 12 13"), Hex("10 11 12 13 00 00"),
         "[  0   0] Match  [      4] 10 11 12 13\n"
         "[  4   4] Insert [      2] 00 00\n"},
        {"leading deletion", Hex("55 10 11 12"), Hex("10 11 12"),
         "[  0   0] Delete [      1] 55\n"
         "[  1   0] Match  [      3] 10 11 12\n"},
        {"a swap has no common run of two: one Change", Hex("01 02"), Hex("02 01"),
         "[  0   0] Change [  2   2] 01 02 ->  02 01\n"},
        {"tie: the run at the start of the sent block wins", Hex("01 02 03 01 02"), Hex("01 02"),
         "[  0   0] Match  [      2] 01 02\n"
         "[  2   2] Delete [      3] 03 01 02\n"},
        {"a Change of 20 and 20 bytes", Counting(20, 0), Counting(20, 0x80),
         "[  0   0] Change [ 20  20] 00 01 02 ... 11 12 13 ->  80 81 82 ... 91 92 93\n"},
        {"a Change shows 8 bytes whole, 9 elided", Counting(8, 0), Counting(9, 0x80),
         "[  0   0] Change [  8   9] 00 01 02 03 04 05 06 07 ->  80 81 82 ... 86 87 88\n"},
        {"a run of 18 bytes prints whole", Counting(18, 0), Counting(18, 0),
         "[  0   0] Match  [     18] 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11\n"},
        {"a run of 19 bytes is elided", Counting(19, 0), Counting(19, 0),
         "[  0   0] Match  [     19] 00 01 02 03 04 05 06 07 ... 0b 0c 0d 0e 0f 10 11 12\n"},
        {"only received bytes: one Insert", {}, Counting(19, 0x40),
         "[  0   0] Insert [     19] 40 41 42 43 44 45 46 47 ... 4b 4c 4d 4e 4f 50 51 52\n"},
        {"nothing received: one Delete", Counting(3, 0x30), {},
         "[  0   0] Delete [      3] 30 31 32\n"},
        {"a block one byte short at its end", Counting(6, 0), Counting(5, 0),
         "[  0   0] Match  [      5] 00 01 02 03 04\n"
         "[  5   5] Delete [      1] 05\n"},
        {"a single common byte never splits", Hex("01 77 02"), Hex("03 77 04"),
         "[  0   0] Change [  3   3] 01 77 02 ->  03 77 04\n"},
        {"changes on both sides of a common run", Hex("01 02 aa bb cc 03"), Hex("09 aa bb cc 08 07"),
         "[  0   0] Change [  2   1] 01 02 ->  09\n"
         "[  2   1] Match  [      3] aa bb cc\n"
         "[  5   4] Change [  1   2] 03 ->  08 07\n"},
    };
    // The cases run one after the other: each report starts again at 0/0.
    for (const ReportCase& c : cases) EXPECT_EQ(Report(c.sent, c.received), kHeading + c.lines) << c.name;
    // The checker is made after the first pass, so it measures only the second pass. Rerunning
    // every case there shows any tree that a report leaves allocated.
    NoLeak leak;
    for (const ReportCase& c : cases) Report(c.sent, c.received);
    EXPECT_FALSE(leak.Held()) << "every report frees its tree";
}

// A null block counts as empty whatever length comes with it. Two nulls print only the heading,
// and a null sent block against two bytes prints one Insert.
TEST(DataDiffTest, NullBlocksCountAsEmpty) {
    uint8_t bytes[2] = {0x41, 0x42};
    CaptureStdout();
    ReportDataDiff(nullptr, 5, nullptr, 7);
    ReportDataDiff(nullptr, 3, bytes, 2);
    ReportDataDiff(bytes, 2, bytes, 0);
    EXPECT_EQ(GetCapturedStdout(), kHeading + kHeading + "[  0   0] Insert [      2] 41 42\n" + kHeading +
                                       "[  0   0] Delete [      2] 41 42\n");
    // With an empty received block and a null sent block there is nothing to describe, so
    // BuildDiff returns no tree at all.
    EXPECT_EQ(BuildDiff(nullptr, 4, bytes, 0), nullptr);
}

// FindLongestMatch reports the start in each range and the length of the longest common run. Ties
// go to the smallest start in a, then to the smallest start in b, and no common byte gives 0, 0,
// 0.
TEST(DataDiffTest, LongestMatchSearch) {
    struct Case {
        const char* name;
        std::vector<uint8_t> a, b;
        uint32_t aStart, bStart, length;
    };
    const Case cases[] = {
        {"no byte in common", Hex("01 02 03"), Hex("04 05"), 0, 0, 0},
        {"one byte in common", Hex("01 02 03"), Hex("05 03"), 2, 1, 1},
        {"longest wins over earlier", Hex("01 02 09 03 04 05"), Hex("03 04 05 01 02"), 3, 0, 3},
        {"equal runs: smallest start in a", Hex("07 08 01 02"), Hex("01 02 07 08"), 0, 2, 2},
        {"same start in a: smallest start in b", Hex("01 02"), Hex("09 01 02 01 02"), 0, 1, 2},
        {"run to the end of both", Hex("00 05 06 07"), Hex("05 06 07"), 1, 0, 3},
        {"empty range", {}, Hex("01"), 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The 99s show that every output is written, even when no run is found or a range is
        // empty.
        uint32_t aStart = 99, bStart = 99, length = 99;
        FindLongestMatch(c.a.data(), static_cast<uint32_t>(c.a.size()), c.b.data(),
                         static_cast<uint32_t>(c.b.size()), &aStart, &bStart, &length);
        EXPECT_EQ(aStart, c.aStart) << c.name;
        EXPECT_EQ(bStart, c.bStart) << c.name;
        EXPECT_EQ(length, c.length) << c.name;
    }
    // CommonPrefixLength counts equal leading bytes and stops at the shorter length, so a zero
    // length or a differing first byte gives 0.
    std::vector<uint8_t> a = Hex("01 02 03 04"), b = Hex("01 02 03");
    EXPECT_EQ(CommonPrefixLength(a.data(), 4, b.data(), 3), 3u);  // never past the shorter
    EXPECT_EQ(CommonPrefixLength(a.data(), 4, a.data() + 1, 3), 0u);
    EXPECT_EQ(CommonPrefixLength(a.data(), 0, b.data(), 3), 0u);
}

// Leaves point into the caller's blocks and do not own their bytes. A Match keeps only the sent
// pointer, with otherData null, while a Change keeps both. The top triple's right is null because
// nothing follows 05..09 in either block. Its left part, bytes 0..4 of each block, splits around
// 00..03 with nothing before it, which leaves one Change of 1 and 1 bytes. FreeDiff also accepts
// null.
TEST(DataDiffTest, TreeShapeAndBorrowedData) {
    std::vector<uint8_t> sent = Hex("00 01 02 03 04 05 06 07 08 09");
    std::vector<uint8_t> received = Hex("00 01 02 03 ff 05 06 07 08 09");
    DiffNode* tree = BuildDiff(sent.data(), 10, received.data(), 10);
    ASSERT_NE(tree, nullptr);
    // Split around the longest run 05..09 first; its left part around 00..03.
    EXPECT_EQ(tree->status, DiffTriple);
    EXPECT_EQ(tree->right, nullptr);
    ASSERT_NE(tree->middle, nullptr);
    EXPECT_EQ(tree->middle->status, DiffMatch);
    EXPECT_EQ(tree->middle->data, sent.data() + 5);
    EXPECT_EQ(tree->middle->length, 5u);
    ASSERT_NE(tree->left, nullptr);
    const DiffNode* left = tree->left;
    EXPECT_EQ(left->status, DiffTriple);
    EXPECT_EQ(left->left, nullptr);
    ASSERT_NE(left->right, nullptr);
    EXPECT_EQ(left->right->status, DiffChange);
    EXPECT_EQ(left->right->data, sent.data() + 4);
    EXPECT_EQ(left->right->otherData, received.data() + 4);
    EXPECT_EQ(left->right->otherLength, 1u);
    EXPECT_EQ(tree->middle->otherData, nullptr);
    EXPECT_EQ(tree->middle->otherLength, 0u);
    FreeDiff(tree);
    FreeDiff(nullptr);
}

// PrintDiff walks a triple left, middle, then right. A DiffNone leaf prints nothing and moves no
// position, even though it holds three bytes. A Match of 2 moves both positions, 10 to 12 and 20
// to 22. The Insert of 1 moves only the received position, 22 to 23. Both positions are globals
// that carry on across calls.
TEST(DataDiffTest, PrintSkipsNoneAndPositionsCarryOn) {
    uint8_t bytes[3] = {1, 2, 3};
    DiffNode* none = NewDiffLeaf(DiffNone, bytes, 3, nullptr, 0);
    DiffNode* match = NewDiffLeaf(DiffMatch, bytes, 2, nullptr, 0);
    DiffNode* insert = NewDiffLeaf(DiffInsert, bytes + 2, 1, nullptr, 0);
    DiffNode* tree = NewDiffTriple(none, match, insert);
    ASSERT_NE(tree, nullptr);
    DiffSentPos = 10;
    DiffRecvPos = 20;
    CaptureStdout();
    PrintDiff(tree);
    PrintDiff(nullptr);
    EXPECT_EQ(GetCapturedStdout(),
              "[ 10  20] Match  [      2] 01 02\n"
              "[ 12  22] Insert [      1] 03\n");
    EXPECT_EQ(DiffSentPos, 12);
    EXPECT_EQ(DiffRecvPos, 23);
    FreeDiff(tree);
}

// An allocator that fails its n-th call (1-based) and counts every call.
int AllocCalls = 0;
// FailAt 0 never matches, because the count is at least 1 once a call has been counted;
// allocations then only count.
int FailAt = 0;
void* FailingAlloc(size_t count, size_t size) {
    ++AllocCalls;
    return AllocCalls == FailAt ? nullptr : calloc(count, size);
}

// Installs the counting allocator for one scope. The destructor puts calloc back even when an
// ASSERT leaves the test early, so later tests build with calloc again.
struct AllocatorSwap {
    AllocatorSwap(int failAt) {
        AllocCalls = 0;
        FailAt = failAt;
        DiffNodeAllocator = FailingAlloc;
    }
    ~AllocatorSwap() { DiffNodeAllocator = calloc; }
};

TEST(DataDiffTest, ReportIsGivenUpWhenANodeCannotBeAllocated) {
    // Sent and received differ in three places: a tree of several levels.
    std::vector<uint8_t> sent = Hex("00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d");
    std::vector<uint8_t> received = Hex("00 01 ff 03 04 05 06 07 08 0a 0b 77 0c 0d");
    // The first run, with no failure, counts the allocations a whole report of these blocks makes;
    // each one is then failed in turn below.
    int nodes = 0;
    {
        AllocatorSwap counting(0);
        std::string whole = Report(sent, received);
        nodes = AllocCalls;
        EXPECT_NE(whole.find("Change"), std::string::npos) << whole;
        EXPECT_NE(whole.find("Delete"), std::string::npos) << whole;
        EXPECT_NE(whole.find("Insert"), std::string::npos) << whole;
    }
    // More than six allocations means the failures land at several depths of the tree, not only at
    // its leaves.
    ASSERT_GT(nodes, 6);
    NoLeak leak;
    // Whichever allocation fails, the report says so instead of printing a
    // part of the tree, and frees what it had built.
    for (int failAt = 1; failAt <= nodes; ++failAt) {
        AllocatorSwap failing(failAt);
        EXPECT_EQ(Report(sent, received), "Difference report given up: out of memory\n") << failAt;
        // The count stopping at failAt shows that building stops at the failed allocation rather
        // than going on with other branches.
        EXPECT_EQ(AllocCalls, failAt) << "nothing more is built after the failure";
    }
    // A failed triple frees the children it was handed.
    {
        // The two leaves take allocations 1 and 2, so the triple's own node is the one that fails.
        // The leak check at the end shows that a and b were freed with it.
        AllocatorSwap failing(3);
        DiffNode* a = NewDiffLeaf(DiffMatch, sent.data(), 1, nullptr, 0);
        DiffNode* b = NewDiffLeaf(DiffMatch, sent.data(), 1, nullptr, 0);
        EXPECT_EQ(NewDiffTriple(a, b, nullptr), nullptr);
    }
    // A single leaf that cannot be allocated.
    {
        AllocatorSwap failing(1);
        // With nothing received the whole report is one Delete leaf, so its first allocation is
        // the only one, and failing it still gives the out-of-memory line.
        EXPECT_EQ(Report(sent, {}), "Difference report given up: out of memory\n");
    }
    EXPECT_FALSE(leak.Held());
}

}  // namespace
