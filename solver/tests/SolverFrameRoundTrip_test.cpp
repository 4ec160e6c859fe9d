#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "foundation/Random.h"
#include "foundation/cache/SGCompressor.h"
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

// The fill's compressor: at most three zones.
class ThreeZoneCompressor : public SGCompressor<3> {
public:
    int NumThreads() override { return std::clamp(MTJobs::NumThreads(), 1, 3); }
};

// The fill copies each zone's cells on that zone's thread; its records must
// be the streams of the whole channel copied at once (clamped), compressed.
TEST(SolverFrameTransfer, FillStoresTheStreamsOfTheWholeChannels)
{
    const IntPoint size(12, 10, 9);
    CFluidCore core(nullptr);
    stagetest::LayGrid(core, size, Bit(GridChannel::kSmoke) | Bit(GridChannel::kFuel));
    uint32_t seed = 777;
    for (int i = 0; i < int(core.CellCount()); ++i) {
        CFluidCore::CELL& c = core.cells[i];
        for (float* f : {&c.frameVx, &c.frameVy, &c.frameVz})
            *f = float(RandomUniform(seed) * 40.0 - 20.0);
        c.frameT = 1.0f + float(RandomUniform(seed) * 9.0);
        c.volume = 0.5f + float(RandomUniform(seed));
        core.channels[CFluidCore::kFrameSet][GridChannel::kSmoke][i] = i % 5 == 0 ? 0.0f : float(RandomUniform(seed));
        core.channels[CFluidCore::kFrameSet][GridChannel::kFuel][i] = 0.25f;
    }
    core.params.advectionType = 2;  // the frame copy is divided by its weight
    const int mask = int(Bit(GridChannel::kTemperature) | 0x70);
    const float clampLimit = 1500.0f;
    IFluidCore::VisualData frame;
    ASSERT_TRUE(frame.Fill(&core, 12, mask, GridChannel::kTemperature, clampLimit));

    ThreeZoneCompressor compressor;
    std::vector<float> channel(size_t(core.CellCount()));
    std::vector<int> stored;
    for (int at = 0; at < frame.blob.Count();) {
        const int id = frame.blob[at], words = frame.blob[at + 1];
        SCOPED_TRACE(id);
        ASSERT_TRUE(core.GetChannel(channel.data(), id));
        if (id == GridChannel::kTemperature)
            for (float& v : channel)
                v = v > clampLimit ? 2 * clampLimit : v;
        ASSERT_TRUE(compressor.Compress(channel.data(), size, 12, 0.0f, 1));
        ASSERT_EQ(words, compressor.ByteCount() / 4 + 1);
        EXPECT_EQ(std::memcmp(frame.blob.Data() + at + 2, compressor.Bytes(), size_t(compressor.ByteCount())), 0);
        stored.push_back(id);
        at += 2 + words;
    }
    EXPECT_EQ(stored, (std::vector<int>{1, 2, 4, 5, 6, 10}));
}

}  // namespace
