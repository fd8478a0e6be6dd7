// Card threads set up their own controllers at the same time: the library
// keeps no state between requests, so each controller still receives its own
// complete InitAsic sequence, whatever the interleaving.
#include <gtest/gtest.h>
#include <pthread.h>

#include <vector>

#include "controller_initasic_expect.h"
#include "settings_sim_fixture.h"

namespace {

// One record per thread, named as three different controllers so the merged trace can be split by
// `ctl`.
Controller gBoards[3];

struct SetUpArg {
    int fd;
    Controller* controller;
    int rounds;
};

// Each round is a global reset followed by InitAsic, so every round in the trace should open with
// command 33.
void* SetUpBoard(void* p) {
    auto* arg = static_cast<SetUpArg*>(p);
    for (int i = 0; i < arg->rounds; ++i) {
        GlobalReset(arg->fd, arg->controller);
        InitAsic(arg->fd, arg->controller);
    }
    return nullptr;
}

class ControllerThreadsTest : public SimBoardTest {};

TEST_F(ControllerThreadsTest, ConcurrentSetUpKeepsEachControllersSequence) {
    Load(RackJson(R"([{"devID": "0x61"}, {"devID": "0x43"}, {"devID": "0x41"}])"));
    NameBoard(&gBoards[0], 0, 1);
    NameBoard(&gBoards[1], 1, 0);
    NameBoard(&gBoards[2], 2, 1);
    constexpr int kRounds = 2;
    // The argument array outlives the threads because it is only left after the join below.
    SetUpArg args[3];
    pthread_t threads[3];
    for (int i = 0; i < 3; ++i) {
        args[i] = SetUpArg{fd, &gBoards[i], kRounds};
        ASSERT_EQ(pthread_create(&threads[i], nullptr, SetUpBoard, &args[i]), 0);
    }
    for (pthread_t t : threads) pthread_join(t, nullptr);

    std::vector<SimTraceLine> trace = SimTrace();
    // Expected port counts of controllers 0, 1 and 2.
    const int ports[3] = {32, 16, 32};
    for (int ctl = 0; ctl < 3; ++ctl) {
        SCOPED_TRACE(ctl);
        std::vector<SimTraceLine> mine;
        for (const SimTraceLine& line : trace)
            if (line.ctl == ctl) mine.push_back(line);
        // One reset line, five more lines, then fourteen per port. For 16 ports that is 1 + 5 +
        // 224 = 230 lines a round.
        size_t perRound = 1 + 5 + 14 * static_cast<size_t>(ports[ctl]);
        ASSERT_EQ(mine.size(), kRounds * perRound);
        for (int round = 0; round < kRounds; ++round) {
            const SimTraceLine& reset = mine[round * perRound];
            EXPECT_EQ(reset.req, "ReqChannelCommand");
            EXPECT_EQ(reset.cmd, 33);
            // The InitAsic sequence starts just after that round's reset line.
            ExpectInitAsicSequence(mine, round * perRound + 1, ctl, ports[ctl]);
        }
        for (const SimTraceLine& line : mine) EXPECT_EQ(line.result, 0) << line.text;
    }
}

}  // namespace
