#pragma once

// Runs one stage on a grid alone (thread -1) and on a real host with n
// threads, and compares the grids byte for byte: a stage whose design makes
// the result independent of the thread count must give the same bits.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "solver/tests/StageTestGrid.h"

namespace stagetest {

using GridSetup = std::function<void(CFluidCore&)>;
using StageCall = std::function<void(CFluidCore&, int thread)>;

// The cells and every state-set channel array of the grid.
inline std::vector<uint8_t> GridBytes(const CFluidCore& core)
{
    const size_t cells = size_t(core.CellCount());
    std::vector<uint8_t> bytes(sizeof(CELL) * cells);
    std::memcpy(bytes.data(), core.cells, bytes.size());
    for (const float* channel : core.channels[CFluidCore::kStateSet]) {
        if (channel == nullptr)
            continue;
        const uint8_t* raw = reinterpret_cast<const uint8_t*>(channel);
        bytes.insert(bytes.end(), raw, raw + sizeof(float) * cells);
    }
    return bytes;
}

// threads 0: the stage alone on thread -1, without a host.
inline std::vector<uint8_t> StageResult(int threads, const GridSetup& setup, const StageCall& stage)
{
    if (threads == 0) {
        CFluidCore alone(nullptr);
        setup(alone);
        stage(alone, -1);
        return GridBytes(alone);
    }
    StageHost run;
    setup(*run.solver);
    run.solver->body = [&](StageSolver& s, int t) {
        stage(s, t);
        s.BarrierAndTestStop();
    };
    EXPECT_TRUE(run.Run(threads));
    return GridBytes(*run.solver);
}

// The same bits for a lone caller and for 1, 3 and 8 threads, on a grid the
// stage changes.
inline void ExpectSameBitsForAnyThreadCount(const GridSetup& setup, const StageCall& stage)
{
    const std::vector<uint8_t> alone = StageResult(0, setup, stage);
    const std::vector<uint8_t> before = StageResult(0, setup, [](CFluidCore&, int) {});
    EXPECT_NE(alone, before) << "the stage left the grid unchanged";
    for (int threads : {1, 3, 8}) {
        const std::vector<uint8_t> result = StageResult(threads, setup, stage);
        ASSERT_EQ(result.size(), alone.size());
        EXPECT_EQ(std::memcmp(result.data(), alone.data(), alone.size()), 0) << threads << " threads";
    }
}

}  // namespace stagetest
