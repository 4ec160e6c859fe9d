/*
 * Takes a frame out of one solver core, as raw cells, compressed records or a wavelet band, and
 * checks what arrives in other cores or in the record itself. Data runs from the core through Fill
 * into a VisualData, in one case on through a file, and then back by RestoreSolver or
 * SendToSolver. A receiving core has to be laid out first, with the channels it is to take. The
 * compressed records are checked against a second compression of the same channels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "foundation/AlignedAlloc.h"
#include "foundation/Random.h"
#include "foundation/cache/SGCompressor.h"
#include "foundation/cache/VisualData.h"
#include "solver/tests/StageTestGrid.h"

namespace {

using GridChannel::Bit;

// Velocity and pressure of every cell, as bits.
std::vector<uint32_t> VelocityAndPressureBits(const CFluidCore& core)
{
    // Compared as integers, -0.0 and 0.0 differ and a NaN equals itself; float comparison would
    // say the opposite in both cases.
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
    // The process id keeps test processes that run side by side from writing to the same file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("frame-transfer-" + std::to_string(getpid()) + ".ylk");
    std::vector<uint32_t> original;
    {
        // The source lives only inside this block, so whatever the restored cores hold has come
        // through the file.
        CFluidCore source(nullptr);
        stagetest::LayGrid(source, size, Bit(GridChannel::kSmoke));
        uint32_t seed = 12345;
        for (int i = 0; i < int(source.CellCount()); ++i) {
            CFluidCore::CELL& c = source.cells[i];
            for (float* f : {&c.vx, &c.vy, &c.vz, &c.pressure})
                *f = float(RandomUniform(seed) * 200.0 - 100.0);
            c.T = 1.0f + float(i) * 0.01f;
        }
        // Equal to 0.0f as a float, so only the comparison of bits notices if the sign is lost.
        source.cells[7].pressure = -0.0f;
        source.state.cycle = 42;
        // The case fills the state fields such as vx, not the frame copies such as frameVx; this
        // flag makes Fill take the frame from the state.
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
    // The first way back restores the solver itself, so the cycle and the transform flag are
    // checked along with the cells. SendToSolver below is the second way and takes only the
    // channels its mask names.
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
    // The compressed bytes depend on how the grid is cut into zones, so the reference must use as
    // many as the fill did. With 8 job threads this gives 3, with 2 it gives 2.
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
    // Each record is a channel id, a word count and that many words, so the next one starts 2 +
    // words further on.
    for (int at = 0; at < frame.blob.Count();) {
        const int id = frame.blob[at], words = frame.blob[at + 1];
        SCOPED_TRACE(id);
        ASSERT_TRUE(core.GetChannel(channel.data(), id));
        // The fill was given this channel and limit, so the reference repeats its rule: a value
        // above 1500 becomes 3000, twice the limit, and not the limit itself.
        if (id == GridChannel::kTemperature)
            for (float& v : channel)
                v = v > clampLimit ? 2 * clampLimit : v;
        ASSERT_TRUE(compressor.Compress(channel.data(), size, 12, 0.0f, 1));
        // The count always leaves room for a last, partly used word: 10 bytes give 10 / 4 + 1 = 3
        // words, and 8 bytes also give 3. The comparison below therefore stops at ByteCount and
        // ignores the padding.
        ASSERT_EQ(words, compressor.ByteCount() / 4 + 1);
        EXPECT_EQ(std::memcmp(frame.blob.Data() + at + 2, compressor.Bytes(), size_t(compressor.ByteCount())), 0);
        stored.push_back(id);
        at += 2 + words;
    }
    // The mask accounts for 1, 4, 5 and 6. Smoke and fuel, which the grid was laid with, are
    // stored although the mask does not name them.
    EXPECT_EQ(stored, (std::vector<int>{1, 2, 4, 5, 6, 10}));
}


// A fire's frame made with the wavelet output: a hot rising swirl whose
// texture coordinates the analysis checked and whose band it stored.
void LayWaveletFrame(CFluidCore& core, const IntPoint& size)
{
    // 0x380 is bits 7, 8 and 9, the three colour channels that carry the texture coordinates
    // below.
    stagetest::LayGrid(core, size, Bit(GridChannel::kSmoke) | 0x380u);
    // WaveletAnalysis at the end works on these arrays, so they must exist, and the cells and
    // coordinates be filled, before it is called.
    for (float*& array : core.wavelet)
        array = static_cast<float*>(AlignedAlloc(sizeof(float) * size_t(core.capacity)));
    core.outputFlags.Set(OutputFlag::kWaveletData);
    core.stepFlags.Set(StepFlag::kFrameIsState);
    for (int i = 0; i < int(core.CellCount()); ++i) {
        const int x = i % size.x, y = i / size.x % size.y, z = i / (size.x * size.y);
        const float dx = float(x - size.x / 2), dy = float(y - size.y / 2);
        const float r2 = dx * dx + dy * dy;
        CFluidCore::CELL& c = core.cells[i];
        // The (-dy, dx) part turns about the vertical axis; the sine and cosine add waves a few
        // cells long, so that there is fine detail for the band to hold.
        c.vx = -dy * 0.3f + 2.0f * std::sin(0.9f * float(z + x));
        c.vy = dx * 0.3f + 2.0f * std::cos(1.3f * float(y * z));
        c.vz = 20.0f * std::exp(-r2 / 60.0f);
        c.T = 1.0f + 3.0f * std::exp(-r2 / 60.0f);
        const int at[3] = {x, y, z};
        const int extent[3] = {size.x, size.y, size.z};
        // Each coordinate is the cell's own position as a share of the grid, from 0 up to just
        // below 1, as if nothing had moved yet.
        for (int k = 0; k < 3; ++k)
            core.channels[CFluidCore::kStateSet][GridChannel::kRed + k][i] = float(at[k]) / float(extent[k]);
    }
    core.WaveletAnalysis(-1);
}

// Stored with the band and sent into a grid of twice the resolution, the
// frame keeps the turbulence request (colour and band all arrive) and adds
// finite detail to the plain resampling.
TEST(SolverFrameTransfer, AFrameWithItsBandResimulatesWithTurbulence)
{
    const IntPoint size(64, 64, 64);
    IFluidCore::VisualData frame;
    {
        CFluidCore source(nullptr);
        LayWaveletFrame(source, size);
        ASSERT_TRUE(frame.Fill(&source, 16, int(Bit(GridChannel::kTemperature) | 0x70), -1, 0.0f));
    }
    ASSERT_TRUE(frame.HasChannel(GridChannel::kWavelet));
    // 0x4380 adds bits 7 to 9, the colours, and bit 14, the band, to the velocity bits.
    const int mask = int(0x70u | 0x4380u);

    // Without the turbulence flag the same frame is merely resampled, which gives the baseline for
    // both detailed runs.
    CFluidCore plain(nullptr);
    stagetest::LayGrid(plain, IntPoint(128, 128, 128), 0x380u);
    frame.SendToSolver(&plain, mask, 0, true);

    for (bool bySource : {false, true}) {
        CFluidCore detailed(nullptr);
        stagetest::LayGrid(detailed, IntPoint(128, 128, 128), 0x380u);
        detailed.outputFlags.Set(OutputFlag::kWaveletTurbulence);
        detailed.outputFlags.Assign(OutputFlag::kWaveletBySourceCell, bySource);
        frame.SendToSolver(&detailed, mask, 0, true);
        EXPECT_TRUE(detailed.outputFlags.Test(OutputFlag::kWaveletTurbulence)) << bySource;
        EXPECT_NE(detailed.randomTable, nullptr);
        int finite = 0, changed = 0;
        for (int i = 0; i < int(detailed.CellCount()); ++i) {
            const CFluidCore::CELL& a = detailed.cells[i];
            const CFluidCore::CELL& b = plain.cells[i];
            // Both counts are needed: a NaN differs from every number, so it would pass as a
            // changed cell, and only the finite count exposes it.
            finite += std::isfinite(a.vx) && std::isfinite(a.vy) && std::isfinite(a.vz) ? 1 : 0;
            changed += a.vx != b.vx || a.vy != b.vy || a.vz != b.vz ? 1 : 0;
            // Colour is not imported as a channel under turbulence.
            ASSERT_EQ(detailed.channels[CFluidCore::kStateSet][GridChannel::kRed][i], 0.0f);
        }
        EXPECT_EQ(finite, int(detailed.CellCount())) << bySource;
        EXPECT_GT(changed, int(detailed.CellCount()) / 2) << bySource;
    }
}

}  // namespace
