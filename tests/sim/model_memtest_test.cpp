// Memory tests in both forms, and the window memory behind the device mapping.
#include <sys/mman.h>
#include <unistd.h>

#include "model_test_support.h"

namespace modeltest {
namespace {

class MemTest : public ModelTest {
protected:
    // The fixture's two controller records name boards 0 and 1. Each helper builds a zeroed
    // request, issues it, and returns the record as the model rewrote it. The caller reads
    // failCount and the failure entries from the return value and the call's outcome from *res.
    ControllerBytes c0{0};
    ControllerBytes c1{1};

    // Byte i of the pattern is i*13+seed, cut to 8 bits. Seed 5 gives 5, 18, 31 and so on, and
    // seed 9 puts 9 at byte 0. The memset clears the count and the failure area, so any nonzero
    // value there after the call was written by the model.
    AsicMemTestPatternRequest Pattern(const ControllerBytes& c, int asic, uint8_t seed, Result* res) {
        AsicMemTestPatternRequest r;
        std::memset(&r, 0, sizeof r);
        r.asic = asic;
        for (int i = 0; i < kMemTestPatternBytes; ++i) r.pattern[i] = static_cast<uint8_t>(i * 13 + seed);
        r.controller = c.address();
        *res = Issue(RequestCode(ReqAsicMemTest, sizeof r), &r);
        return r;
    }
    // The module form uses the same request number as Pattern but a different record size. The
    // size inside the code is all that tells the model which form it got.
    AsicMemTestModuleRequest Module(const ControllerBytes& c, int asic, Result* res) {
        AsicMemTestModuleRequest r;
        std::memset(&r, 0, sizeof r);
        r.asic = asic;
        r.controller = c.address();
        *res = Issue(RequestCode(ReqAsicMemTest, sizeof r), &r);
        return r;
    }
};

// The entry is copied out of the raw failure bytes with memcpy instead of cast in place, so the
// alignment of the failures array inside the record never matters.
MemTestFailure FailureAt(const AsicMemTestPatternRequest& r, int i) {
    MemTestFailure f;
    std::memcpy(&f, r.failures[i], sizeof f);
    return f;
}

// The 16 KB shared mapping is the same memory the model writes, so the test can see where each
// pattern landed.
TEST_F(MemTest, PatternLandsInTheMappedPortAreas) {
    LoadRack(R"({"controllers": [{"devID": "0x41"}, {"devID": "0x43"}]})");
    int fd = tidesim::WindowMemoryFd();
    ASSERT_GE(fd, 0);
    void* map = mmap(nullptr, 16384, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(map, MAP_FAILED);
    const uint8_t* window = static_cast<const uint8_t*>(map);
    Result res;
    AsicMemTestPatternRequest r = Pattern(c0, 1, 5, &res);
    ASSERT_EQ(res.result, 0);
    EXPECT_EQ(r.failCount, 0);
    // Second ASIC of board 0: window offset 4096 + 1024 .. 4096 + 3071.
    EXPECT_EQ(std::memcmp(window + 4096 + 1024, r.pattern, 2048), 0);
    // The bytes just before and just after the 2048-byte area must stay zero. This holds the write
    // to exactly 1024..3071 within board 0's block.
    EXPECT_EQ(window[4096 + 1023], 0);
    EXPECT_EQ(window[4096 + 3072], 0);
    Pattern(c1, 0, 9, &res);
    ASSERT_EQ(res.result, 0);
    // Seed 9 puts 9 at pattern byte 0 (0*13+9). Finding it at 8192+1024 places board 1's block one
    // 4 KB step after board 0's.
    EXPECT_EQ(window[8192 + 1024], 9) << "board 1 follows at 8 KB";
    // The board's own test leaves its last pattern in both ASICs' areas.
    AsicMemTestModuleRequest m = Module(c0, 1, &res);
    EXPECT_EQ(m.failCount, 0u);
    EXPECT_EQ(window[1024], 0xFF);
    EXPECT_EQ(window[4096 + 3071], 0xFF);
    munmap(map, 16384);
}

// Offsets 5 and 2047 are bad only on ASIC 1. A bad byte reads back as the written value with every
// bit inverted.
TEST_F(MemTest, BadOffsetsFailEveryPattern) {
    LoadRack(R"({"controllers": [{"devID": "0x41", "memTest": {"badOffsets": [5, 2047], "asic": 1}}]})");
    Result res;
    AsicMemTestPatternRequest r = Pattern(c0, 0, 1, &res);
    ASSERT_EQ(res.result, 0);
    EXPECT_EQ(r.failCount, 0) << "only the second ASIC is bad";
    r = Pattern(c0, 1, 1, &res);
    ASSERT_EQ(res.result, 0);
    ASSERT_EQ(r.failCount, 2);
    MemTestFailure f = FailureAt(r, 0);
    EXPECT_EQ(f.offset, 5u);
    EXPECT_EQ(f.valueWritten, r.pattern[5]);
    EXPECT_EQ(f.valueRead, static_cast<uint8_t>(~r.pattern[5]));
    EXPECT_EQ(FailureAt(r, 1).offset, 2047u);

    // The module form counts 2 bad bytes × 4 patterns = 8. Its offsets are window-relative: 4096 +
    // 1024 + 5 = 5125, where the pattern form reported 5. The first pattern is 0x55, so that byte
    // reads 0xAA.
    AsicMemTestModuleRequest m = Module(c0, 1, &res);
    ASSERT_EQ(res.result, 0);
    EXPECT_EQ(m.failCount, 8u) << "two bad bytes, four patterns, second ASIC tested";
    EXPECT_EQ(m.failures[0].offset, 4096u + 1024u + 5u);
    EXPECT_EQ(m.failures[0].valueWritten, 0x55u);
    EXPECT_EQ(m.failures[0].valueRead, 0xAAu);
    m = Module(c0, 0, &res);
    EXPECT_EQ(m.failCount, 0u) << "asic 0: the first ASIC only";
}

// The 150 bad offsets are 0, 3, …, 447, all inside the 2048-byte area. failCount reports all 150,
// while at most 100 entries are filled. Entry 99 sits at 99*3 = 297.
TEST_F(MemTest, ManyFailuresFillAtMostOneHundredEntries) {
    std::string offsets;
    for (int i = 0; i < 150; ++i) offsets += (i ? "," : "") + std::to_string(i * 3);
    LoadRack(R"({"controllers": [{"devID": "0x43", "memTest": {"badOffsets": [)" + offsets + "]}}]}");
    Result res;
    AsicMemTestPatternRequest r = Pattern(c0, 0, 0, &res);
    ASSERT_EQ(res.result, 0);
    EXPECT_EQ(r.failCount, 150);
    EXPECT_EQ(FailureAt(r, 99).offset, 297u);
    // The controller field comes after the failure entries. If it still holds the address, no
    // entry spilled past the hundredth slot.
    EXPECT_EQ(r.controller, c0.address()) << "nothing written past the failures";
    AsicMemTestModuleRequest m = Module(c0, 0, &res);
    // In the module form, 150 bad bytes × 4 patterns = 600.
    EXPECT_EQ(m.failCount, 600u);
    EXPECT_EQ(m.controller, c0.address());
}

// A "set" fault rewrites failCount to 150 in both forms, though no byte actually failed.
TEST_F(MemTest, FailCountAboveOneHundredByFault) {
    LoadRack(R"({"controllers": [{"devID": "0x43", "faults": [{"req": "ReqAsicMemTest", "set": {"failCount": 150}}]}]})");
    Result res;
    AsicMemTestPatternRequest r = Pattern(c0, 0, 0, &res);
    ASSERT_EQ(res.result, 0);
    EXPECT_EQ(r.failCount, 150);
    AsicMemTestModuleRequest m = Module(c0, 0, &res);
    EXPECT_EQ(m.failCount, 150u);
}

// Board 0x43 has one ASIC. In the pattern form, ASIC 1 and ASIC -1 are refused with EINVAL. The
// module form still succeeds and tests the single ASIC.
TEST_F(MemTest, SecondAsicOnlyWhereThereIsOne) {
    LoadRack(R"({"controllers": [{"devID": "0x43"}]})");
    Result res;
    Pattern(c0, 1, 0, &res);
    EXPECT_EQ(res.err, EINVAL);
    Pattern(c0, -1, 0, &res);
    EXPECT_EQ(res.err, EINVAL);
    AsicMemTestModuleRequest m = Module(c0, 1, &res);  // the flag asks for both; the board has one
    EXPECT_EQ(res.result, 0);
    EXPECT_EQ(m.failCount, 0u);
}

// Only the second board carries the 50 ms delay, so a request to c0 leaves the virtual clock where
// it was. SleptUs adds up the virtual sleeps: 64 × 50000 µs, with no real waiting.
TEST_F(MemTest, DelayPerRequestRunsOnTheVirtualClock) {
    LoadRack(R"({"controllers": [{"devID": "0x43"},
        {"devID": "0x43", "faults": [{"req": "ReqAsicMemTest", "delayUs": 50000}]}]})");
    Result res;
    const int64_t start = NowUs();
    Pattern(c0, 0, 0, &res);
    EXPECT_EQ(NowUs(), start);
    for (int i = 0; i < 64; ++i) Pattern(c1, 0, 0, &res);
    EXPECT_EQ(res.result, 0);
    EXPECT_EQ(SleptUs(), 64 * 50000) << "64 requests 50 ms apart: 3.2 s";
}

// The descriptor stays the same across a rack reload. The file behind it is at least 16384 bytes,
// enough for the 16 KB mapping used above.
TEST_F(MemTest, WindowMemoryIsOneForTheProcess) {
    LoadRack(R"({"controllers": [{"devID": "0x43"}]})");
    int fd = tidesim::WindowMemoryFd();
    LoadRack(R"({"controllers": [{"devID": "0x41"}]})");
    EXPECT_EQ(tidesim::WindowMemoryFd(), fd) << "a mapping made before a reload stays the board's memory";
    EXPECT_GE(lseek(fd, 0, SEEK_END), 16384);
}

}  // namespace
}  // namespace modeltest
