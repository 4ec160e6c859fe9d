#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "foundation/Random.h"
#include "foundation/cache/VisualData.h"
#include "solver/tests/StageTestGrid.h"

namespace {

using GridChannel::Bit;

// Velocity and pressure of every cell, as bits.
std::vector<uint32_t> VelocityAndPressureBits(const CFluidCore& core)
{
    std::vector<uint32_t> bits;
    for (int i = 0; i < int(core.CellCount()); ++i) {
        const CFluidCore::CELL& c = core.cells[i];
        for (const float* f : {&c.vx, &c.vy, &c.vz, &c.pressure}) {
            uint32_t b;
            std::memcpy(&b, f, 4);
            bits.push_back(b);
        }
    }
    return bits;
}

// A real solver's frame, written, read back and handed to fresh solvers,
// gives velocity and pressure bit for bit at the lossless quality.
TEST(SolverFrameTransfer, LosslessRoundTripThroughAFileIntoANewSolver)
{
    const IntPoint size(5, 4, 3);
    const auto path = std::filesystem::temp_directory_path() /
                      ("frame-transfer-" + std::to_string(getpid()) + ".ylk");
    std::vector<uint32_t> original;
    {
        CFluidCore source(nullptr);
        stagetest::LayGrid(source, size, Bit(GridChannel::kSmoke));
        uint32_t seed = 12345;
        for (int i = 0; i < int(source.CellCount()); ++i) {
            CFluidCore::CELL& c = source.cells[i];
            for (float* f : {&c.vx, &c.vy, &c.vz, &c.pressure})
                *f = float(RandomUniform(seed) * 200.0 - 100.0);
            c.T = 1.0f + float(i) * 0.01f;
        }
        source.cells[7].pressure = -0.0f;
        source.state.cycle = 42;
        source.stepFlags.Set(StepFlag::kFrameIsState);
        IFluidCore::VisualData frame;
        ASSERT_TRUE(frame.Fill(&source, 20, int(0x72 | Bit(GridChannel::kPressure)), -1, 0.0f));
        ASSERT_TRUE(frame.Write(path.string().c_str(), int(0x72 | Bit(GridChannel::kPressure))));
        original = VelocityAndPressureBits(source);
    }
    IFluidCore::VisualData loaded;
    ASSERT_TRUE(loaded.Load(path.string().c_str(), true));
    std::filesystem::remove(path);

    CFluidCore restored(nullptr);
    stagetest::LayGrid(restored, size, Bit(GridChannel::kSmoke));
    ASSERT_TRUE(loaded.RestoreSolver(&restored));
    EXPECT_EQ(VelocityAndPressureBits(restored), original);
    EXPECT_EQ(restored.state.cycle, 42);
    EXPECT_TRUE(restored.featureFlags.Test(FeatureFlag::kTransformKnown));

    CFluidCore resimulated(nullptr);
    stagetest::LayGrid(resimulated, size, Bit(GridChannel::kSmoke));
    loaded.SendToSolver(&resimulated, int(0x70 | Bit(GridChannel::kPressure)), 0, true);
    EXPECT_EQ(VelocityAndPressureBits(resimulated), original);
}

}  // namespace
