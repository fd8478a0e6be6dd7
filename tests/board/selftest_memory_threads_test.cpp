// tideprod runs the short memory test in one card thread per board at once:
// each call keeps to its own controller and record, and each board gets its
// own verdict.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>
#include <string>
#include <vector>

#include "data_sim.h"
#include "memory_test.h"

namespace {

using namespace datatest;

struct CardArg {
    Controller* controller;
    int result;
};

void* CardThread(void* p) {
    auto* arg = static_cast<CardArg*>(p);
    arg->result = InternalMemoryTest(DeviceFd(), arg->controller);
    return nullptr;
}

TEST(MemorySelfTestThreads, BoardsTestedAtOnceKeepTheirOwnVerdicts) {
    const int kBoards = 4;
    // Board 2 has a bad byte in its second ASIC; every board has two ASICs.
    std::string rack = R"({"freshState": true, "controllers": [)";
    for (int i = 0; i < kBoards; ++i) {
        if (i) rack += ", ";
        rack += R"({"devID": 97, "has_2nd_asic": 1)";
        if (i == 2) rack += R"(, "memTest": {"badOffsets": [700], "asic": 1})";
        rack += "}";
    }
    rack += "]}";
    SimLoadRack(rack);
    ASSERT_GE(DeviceFd(), 0);

    static Controller controllers[kBoards];
    memset(controllers, 0, sizeof(controllers));
    CardArg args[kBoards];
    for (int i = 0; i < kBoards; ++i) {
        controllers[i].index = i;
        controllers[i].has_2nd_asic = 1;
        args[i] = {&controllers[i], -1};
    }
    SimTraceClear(false);
    std::string out = StdoutOf([&] {
        pthread_t threads[kBoards];
        for (int i = 0; i < kBoards; ++i) ASSERT_EQ(pthread_create(&threads[i], nullptr, CardThread, &args[i]), 0);
        for (int i = 0; i < kBoards; ++i) pthread_join(threads[i], nullptr);
    });
    EXPECT_EQ(out, "");
    for (int i = 0; i < kBoards; ++i) EXPECT_EQ(args[i].result, i == 2 ? 1 : 0) << "board " << i;

    // 128 requests for each passing board; the failing one stops its second ASIC at once.
    int perBoard[kBoards] = {};
    for (const SimTraceLine& line : SimTrace()) {
        ASSERT_EQ(line.req, "ReqAsicMemTest") << line.text;
        ASSERT_GE(line.ctl, 0);
        ASSERT_LT(line.ctl, kBoards);
        ++perBoard[line.ctl];
    }
    for (int i = 0; i < kBoards; ++i) EXPECT_EQ(perBoard[i], i == 2 ? 65 : 128) << "board " << i;
}

}  // namespace
