#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/AlignedAlloc.h"
#include "solver/stages/AdvectionKernels.h"
#include "solver/tests/StageTestGrid.h"

namespace {

using namespace stagetest;

constexpr uint32_t kSmoke = 1u << 2;
constexpr uint32_t kColour = (1u << 7) | (1u << 8) | (1u << 9);
constexpr uint32_t kFuel = 1u << 10;

float* State(CFluidCore& core, int channel)
{
    return core.channels[CFluidCore::kStateSet][channel];
}

float* Frame(CFluidCore& core, int channel)
{
    return core.channels[CFluidCore::kFrameSet][channel];
}

// The slow-moving scheme keeps its offsets in the work array that the grid
// allocation creates for it.
void GiveWorkArray(CFluidCore& core)
{
    const size_t floats = size_t(core.capacity) * 3;
    core.advectionWork = static_cast<float*>(AlignedAlloc(sizeof(float) * floats));
    std::fill_n(core.advectionWork, floats, 0.0f);
}

// A lively state: velocities of up to about two cells per step, T around 1,
// every channel of mask patterned, and a few solid cells, one of them frozen.
void FillLively(CFluidCore& core, uint32_t mask, float speed)
{
    const int n = int(core.CellCount());
    for (int i = 0; i < n; ++i) {
        CELL& c = core.cells[i];
        c.vx = (Pattern(i, 1) / 100.0f - 0.5f) * speed;
        c.vy = (Pattern(i, 2) / 100.0f - 0.5f) * speed;
        c.vz = (Pattern(i, 3) / 100.0f - 0.5f) * speed;
        c.T = core.params.liquidMode != 0 ? std::fmod(Pattern(i, 4), 1.0f) : 1.0f + Pattern(i, 4) / 50.0f;
    }
    for (int ch = 0; ch < CFluidCore::kChannelSlots; ++ch) {
        if ((mask & (1u << ch)) == 0)
            continue;
        for (int i = 0; i < n; ++i)
            State(core, ch)[i] = Pattern(i, 10 + ch);
    }
    // Smoke-free patches keep colour by the smoke-weighted rule.
    if ((mask & kSmoke) != 0) {
        for (int i = 0; i < n; i += 5)
            State(core, 2)[i] = 0.0f;
    }
    for (int i : {n / 3, n / 2, n / 2 + 1, 2 * n / 3})
        core.AddSolidMark(i);
    core.cells[n / 2].solid |= CELL::kFrozen;
}

// The first set of every cell and the state channels, as bytes.
std::vector<float> StateOf(CFluidCore& core)
{
    std::vector<float> out;
    for (int i = 0; i < int(core.CellCount()); ++i) {
        const CELL& c = core.cells[i];
        out.insert(out.end(), {c.vx, c.vy, c.vz, c.T});
    }
    for (int ch = 0; ch < CFluidCore::kChannelSlots; ++ch) {
        if (State(core, ch) != nullptr)
            out.insert(out.end(), State(core, ch), State(core, ch) + core.CellCount());
    }
    return out;
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

void FullStep(CFluidCore& core, float span)
{
    core.stepFlags.Set(StepFlag::kFullStep);
    core.Advect(-1, span, 1.0f);
}

TEST(Advection, SpanZeroReproducesTheStateInEveryScheme)
{
    for (int liquid : {0, 1}) {
        for (int type = 0; type <= 3; ++type) {
            CFluidCore core(nullptr);
            core.params.advectionType = type;
            core.params.liquidMode = liquid;
            core.params.wrapMask = 0x09;
            LayGrid(core, IntPoint(7, 6, 5), kSmoke | kColour | kFuel);
            if (type == 1)
                GiveWorkArray(core);
            FillLively(core, kSmoke | kColour | kFuel, 3.0f);
            const std::vector<float> before = StateOf(core);
            FullStep(core, 0.0f);
            const std::vector<float> after = StateOf(core);
            if (liquid != 0) {
                // Liquid weighs the velocity by mass and divides it out
                // again: equal to rounding.
                for (size_t k = 0; k < before.size(); ++k)
                    ASSERT_NEAR(after[k], before[k], 1e-5f * (1.0f + std::fabs(before[k]))) << k;
            } else {
                EXPECT_TRUE(SameBits(before, after)) << "type " << type << " liquid " << liquid;
            }
        }
    }
}

TEST(Advection, FrameCopyLeavesTheStateAloneAndFullStepCommitsIt)
{
    for (int type = 0; type <= 3; ++type) {
        CFluidCore core(nullptr);
        core.params.advectionType = type;
        LayGrid(core, IntPoint(8, 7, 6), kSmoke | kColour);
        if (type == 1)
            GiveWorkArray(core);
        FillLively(core, kSmoke | kColour, 4.0f);
        const std::vector<float> before = StateOf(core);
        core.stepFlags.Clear(StepFlag::kFullStep);
        core.Advect(-1, 0.7f, 0.7f);
        EXPECT_TRUE(SameBits(before, StateOf(core))) << "type " << type;
        int changed = 0;
        for (int i = 0; i < int(core.CellCount()); ++i)
            changed += Frame(core, 2)[i] != State(core, 2)[i];
        EXPECT_GT(changed, 0) << "type " << type;
        // Slow moving holds cells back until they have moved a whole cell.
        FullStep(core, type == 1 ? 5.0f : 0.7f);
        EXPECT_FALSE(SameBits(before, StateOf(core))) << "type " << type;
    }
}

// Moments of the smoke: mass and centroid.
struct Moments {
    double mass = 0.0;
    double centre[3] = {0.0, 0.0, 0.0};
};

Moments SmokeMoments(CFluidCore& core)
{
    Moments m;
    const IntPoint& s = core.gridSize;
    for (int z = 0; z < s.z; ++z)
        for (int y = 0; y < s.y; ++y)
            for (int x = 0; x < s.x; ++x) {
                const double v = State(core, 2)[IntPoint(x, y, z).LinearIndex(s)];
                m.mass += v;
                m.centre[0] += v * x;
                m.centre[1] += v * y;
                m.centre[2] += v * z;
            }
    for (double& c : m.centre)
        c /= m.mass;
    return m;
}

void LayGaussianBlob(CFluidCore& core, const float centre[3], float sigma, const float velocity[3])
{
    const IntPoint& s = core.gridSize;
    for (int z = 0; z < s.z; ++z)
        for (int y = 0; y < s.y; ++y)
            for (int x = 0; x < s.x; ++x) {
                const int i = IntPoint(x, y, z).LinearIndex(s);
                const float r2 = (x - centre[0]) * (x - centre[0]) + (y - centre[1]) * (y - centre[1]) +
                                 (z - centre[2]) * (z - centre[2]);
                State(core, 2)[i] = std::exp(-r2 / (2.0f * sigma * sigma));
                core.cells[i].vx = velocity[0];
                core.cells[i].vy = velocity[1];
                core.cells[i].vz = velocity[2];
            }
}

// Linear interpolation at a uniform shift keeps the sum and moves the first
// moment by exactly the shift, as long as the blob stays clear of the
// borders.
TEST(Advection, ClassicMovesAGaussianBlobRigidlyAndKeepsItsMass)
{
    CFluidCore core(nullptr);
    LayGrid(core, IntPoint(28, 24, 20), kSmoke);
    const float centre[3] = {9.0f, 12.0f, 8.0f};
    const float velocity[3] = {3.0f, -2.0f, 1.5f};
    LayGaussianBlob(core, centre, 1.5f, velocity);
    const Moments before = SmokeMoments(core);
    const float dt = 0.25f;
    const int steps = 4;
    for (int k = 0; k < steps; ++k)
        FullStep(core, dt);
    const Moments after = SmokeMoments(core);
    EXPECT_NEAR(after.mass / before.mass, 1.0, 1e-4);
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(after.centre[axis] - before.centre[axis], velocity[axis] * dt * steps, 0.02) << axis;
}

// The step size lets the fastest cell move the step limit (8 cells) in one
// step; every scheme's trace must carry gas that far, not stop half way.
TEST(Advection, FastUniformFlowMovesABlobItsFullDistance)
{
    for (int type : {AdvectionType::kClassic, AdvectionType::kForwardTransfer, AdvectionType::kMultiPass}) {
        CFluidCore core(nullptr);
        core.params.advectionType = type;
        core.params.advectionStepLimit = 8.0f;
        LayGrid(core, IntPoint(40, 12, 12), kSmoke);
        const float centre[3] = {10.0f, 6.0f, 6.0f};
        const float velocity[3] = {7.0f, 0.0f, 0.0f};
        LayGaussianBlob(core, centre, 1.5f, velocity);
        const Moments before = SmokeMoments(core);
        FullStep(core, 1.0f);
        const Moments after = SmokeMoments(core);
        EXPECT_NEAR(after.centre[0] - before.centre[0], 7.0, 0.1) << "type " << type;
        // Forward transfer divides each cell by the weight it received,
        // which keeps the mass only to about a percent.
        EXPECT_NEAR(after.mass / before.mass, 1.0, 0.02) << "type " << type;
    }
}

// The trace-blocked mark holds for one step only: a cell that was once
// beside a wall gets its error compensation back when its path is clear.
TEST(Advection, MultiPassClearsAStaleTraceBlockedMark)
{
    CFluidCore core(nullptr);
    core.params.advectionType = AdvectionType::kMultiPass;
    LayGrid(core, IntPoint(12, 12, 12), kSmoke);
    const float centre[3] = {6.0f, 6.0f, 6.0f};
    const float velocity[3] = {0.3f, 0.2f, 0.1f};
    LayGaussianBlob(core, centre, 1.5f, velocity);
    const int middle = IntPoint(6, 6, 6).LinearIndex(core.gridSize);
    core.cells[middle].neighbours |= CELL::kAdvectionMark;
    FullStep(core, 1.0f);
    EXPECT_EQ(core.cells[middle].neighbours & CELL::kAdvectionMark, 0);
}

// Inverse-distance weights are positive and the correction is limited to the
// samples' range, so nothing rises above the old maximum or below the old
// minimum, even at a sharp step in a swirling field.
TEST(Advection, MultiPassCreatesNoNewExtremum)
{
    CFluidCore core(nullptr);
    core.params.advectionType = 3;
    const IntPoint size(16, 14, 12);
    LayGrid(core, size, kSmoke | kFuel);
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x) {
                const int i = IntPoint(x, y, z).LinearIndex(size);
                CELL& c = core.cells[i];
                c.vx = -(y - 7.0f) * 0.9f;
                c.vy = (x - 8.0f) * 0.9f + 0.3f;
                c.vz = 0.6f;
                c.T = 1.0f + (x > 7 ? 2.0f : 0.0f);
                State(core, 2)[i] = x > 5 && x < 11 && y > 4 && y < 10 ? 1.0f : 0.0f;
                State(core, 10)[i] = Pattern(i, 5);
            }
    const auto range = [&](int channel) {
        const float* a = State(core, channel);
        return std::make_pair(*std::min_element(a, a + core.CellCount()), *std::max_element(a, a + core.CellCount()));
    };
    const auto smoke = range(2), fuel = range(10);
    float low[4], high[4];
    for (int a = 0; a < 4; ++a) {
        low[a] = 1e30f;
        high[a] = -1e30f;
        for (int i = 0; i < int(core.CellCount()); ++i) {
            const float v = (&core.cells[i].vx)[a];
            low[a] = std::min(low[a], v);
            high[a] = std::max(high[a], v);
        }
    }
    const std::vector<float> before(State(core, 2), State(core, 2) + core.CellCount());
    for (int step = 0; step < 3; ++step) {
        FullStep(core, 0.6f);
        EXPECT_GE(range(2).first, smoke.first);
        EXPECT_LE(range(2).second, smoke.second);
        EXPECT_GE(range(10).first, fuel.first);
        EXPECT_LE(range(10).second, fuel.second);
        for (int i = 0; i < int(core.CellCount()); ++i) {
            for (int a = 0; a < 4; ++a) {
                const float v = (&core.cells[i].vx)[a];
                ASSERT_GE(v, low[a]) << "cell " << i << " component " << a;
                ASSERT_LE(v, high[a]) << "cell " << i << " component " << a;
            }
        }
    }
    // The steps did move the smoke.
    int moved = 0;
    for (int i = 0; i < int(core.CellCount()); ++i)
        moved += State(core, 2)[i] != before[i];
    EXPECT_GT(moved, 50);
    // Kept for the next step; MultiPassKeepsItsScratchBetweenStepsAndCountsIt
    // and the cycle's run-end test follow where it goes.
    EXPECT_NE(core.advectionScratch, nullptr);
}

// The multi-pass scratch is made by the first advection that moves anything
// and kept for the next ones. The memory count is the same before and after
// it is made, and drops what a channel switched off, another scheme or a new
// grid no longer needs.
TEST(Advection, MultiPassKeepsItsScratchBetweenStepsAndCountsIt)
{
    CFluidCore core(nullptr);
    core.params.advectionType = AdvectionType::kMultiPass;
    const IntPoint size(10, 8, 6);
    core.SetGridSize(size.x, size.y, size.z, kSmoke | kFuel);
    const int64_t n = core.CellCount();
    FillLively(core, kSmoke | kFuel, 1.0f);
    // Cell records, two channels in both sets; scratch of eight floats and
    // one per channel.
    const auto bytes = [&](int channels, bool scratch) {
        return n * (44 + channels * 2 * 4) + (scratch ? n * (8 + channels) * 4 : 0);
    };
    EXPECT_EQ(core.GetMemoryUsage(), bytes(2, true));
    FullStep(core, 0.0f);
    EXPECT_EQ(core.advectionScratch, nullptr) << "a step that moves nothing needs no scratch";

    FullStep(core, 0.7f);
    const float* kept = core.advectionScratch;
    ASSERT_NE(kept, nullptr);
    EXPECT_NE(core.advectionChannelScratch[10], nullptr);
    EXPECT_EQ(core.GetMemoryUsage(), bytes(2, true));
    FullStep(core, 0.7f);
    EXPECT_EQ(core.advectionScratch, kept);
    EXPECT_EQ(core.GetMemoryUsage(), bytes(2, true));

    core.SetChannelMask(kSmoke);
    EXPECT_EQ(core.advectionChannelScratch[10], nullptr);
    EXPECT_EQ(core.GetMemoryUsage(), bytes(1, true));
    core.SetChannelMask(kSmoke | kFuel);
    EXPECT_EQ(core.GetMemoryUsage(), bytes(2, true)) << "the scratch still to make counts";

    core.params.advectionType = AdvectionType::kClassic;
    core.AllocateChannels();
    EXPECT_EQ(core.advectionScratch, nullptr);
    EXPECT_EQ(core.GetMemoryUsage(), bytes(2, false));

    core.params.advectionType = AdvectionType::kMultiPass;
    FullStep(core, 0.7f);
    ASSERT_NE(core.advectionScratch, nullptr);
    core.SetGridSize(size.x + 2, size.y, size.z, kSmoke | kFuel);
    EXPECT_EQ(core.advectionScratch, nullptr);
    EXPECT_EQ(core.advectionChannelScratch[2], nullptr);
}

// Forward transfer by exactly one cell along a closed row: every cell's
// content lands one cell on, and the first cell, which receives nothing,
// divides its tiny start weight out exactly.
TEST(Advection, ForwardTransferShiftsContentAndKeepsCellsThatReceiveNothing)
{
    CFluidCore core(nullptr);
    core.params.advectionType = 2;
    const IntPoint size(8, 1, 1);
    LayGrid(core, size, kSmoke);
    for (int i = 0; i < size.x; ++i) {
        core.cells[i].vx = 2.0f;
        core.cells[i].T = 1.0f + float(i);
        State(core, 2)[i] = Pattern(i);
    }
    std::vector<float> smoke(State(core, 2), State(core, 2) + size.x);
    FullStep(core, 0.5f);
    EXPECT_EQ(State(core, 2)[0], smoke[0]);
    EXPECT_EQ(core.cells[0].T, 1.0f);
    EXPECT_EQ(core.cells[0].vx, 2.0f);
    for (int i = 1; i < size.x - 1; ++i) {
        EXPECT_FLOAT_EQ(State(core, 2)[i], smoke[i - 1]) << i;
        EXPECT_FLOAT_EQ(core.cells[i].T, float(i)) << i;
    }
    // The last cell holds what it kept against the wall and what arrived.
    EXPECT_FLOAT_EQ(State(core, 2)[7], 0.5f * (smoke[6] + smoke[7]));
}

// A liquid relaxed on its velocities keeps its pressure through a forward
// transfer, as the start of the next relaxation. The pressure that the
// buffered schemes accumulate, and any pressure outside liquid mode, does
// not outlive it: every cell starts again from its start weight, a solid
// that is not frozen from 1.
TEST(Advection, ForwardTransferKeepsOnlyALiquidsRelaxedPressure)
{
    struct Case {
        int liquid, reflection;
        bool kept;
    };
    for (const Case c : {Case{1, 0, true}, Case{1, 1, true}, Case{1, 2, false}, Case{0, 1, false}}) {
        CFluidCore core(nullptr);
        core.params.advectionType = 2;
        core.params.liquidMode = c.liquid;
        core.params.reflectionType = c.reflection;
        const IntPoint size(6, 5, 4);
        LayGrid(core, size);
        const int solid = IntPoint(2, 2, 2).LinearIndex(size);
        core.AddSolidMark(solid);
        for (int i = 0; i < int(core.CellCount()); ++i) {
            core.cells[i].pressure = 100.0f + float(i);
            core.cells[i].vz = 1.5f;
            core.cells[i].T = 0.5f;
        }
        FullStep(core, 0.5f);
        for (int i = 0; i < int(core.CellCount()); ++i) {
            if (c.kept)
                EXPECT_EQ(core.cells[i].pressure, 100.0f + float(i)) << i;
            else
                EXPECT_LT(core.cells[i].pressure, i == solid ? 1.0f + 1e-6f : 1e-6f) << i;
        }
    }
}

// A quarter cell per step: the cells wait three steps and take the whole
// cell's displacement at the fourth.
TEST(Advection, SlowMovingWaitsForAWholeCell)
{
    CFluidCore core(nullptr);
    core.params.advectionType = 1;
    const IntPoint size(10, 1, 1);
    LayGrid(core, size, kSmoke);
    GiveWorkArray(core);
    for (int i = 0; i < size.x; ++i) {
        core.cells[i].vx = 0.25f;
        State(core, 2)[i] = Pattern(i);
    }
    const std::vector<float> smoke(State(core, 2), State(core, 2) + size.x);
    for (int step = 1; step <= 3; ++step) {
        FullStep(core, 1.0f);
        for (int i = 1; i < size.x; ++i)
            ASSERT_EQ(State(core, 2)[i], smoke[i]) << "step " << step << " cell " << i;
    }
    FullStep(core, 1.0f);
    // Cell 0 traces into the wall every step and takes a trace of cell 1.
    for (int i = 2; i < size.x; ++i)
        EXPECT_FLOAT_EQ(State(core, 2)[i], smoke[i - 1]) << i;
}

// Half a cell along +x over a row whose smoke starts at x = 4: with the
// smoke-weighted rule a cell with no smoke around keeps its colour and the
// first smoky cell takes the colour of its smoky corner only; texture
// coordinates are plain trilinear means.
TEST(Advection, ColourFollowsSmokeUnlessTextureCoordinatesAreReset)
{
    for (bool reset : {false, true}) {
        CFluidCore core(nullptr);
        core.outputFlags.Assign(OutputFlag::kResetTextureCoordinates, reset);
        const IntPoint size(8, 1, 1);
        LayGrid(core, size, kSmoke | kColour);
        for (int i = 0; i < size.x; ++i) {
            core.cells[i].vx = 0.5f;
            State(core, 2)[i] = i >= 4 ? 1.0f : 0.0f;
            State(core, 7)[i] = float(10 * i);
        }
        FullStep(core, 1.0f);
        const float* colour = State(core, 7);
        if (reset) {
            EXPECT_FLOAT_EQ(colour[2], 15.0f);
            EXPECT_FLOAT_EQ(colour[4], 35.0f);
        } else {
            EXPECT_FLOAT_EQ(colour[2], 20.0f);
            EXPECT_FLOAT_EQ(colour[4], 40.0f);
        }
        EXPECT_FLOAT_EQ(colour[6], 55.0f);
    }
}

// The same bits whatever the number of threads, for every scheme, with
// solid, frozen and wrapping cells and long paths; with z wrapping too, the
// forward transfer's paths cross the seam between the first and last slices.
std::vector<float> RunScheme(int type, int liquid, int threads, int32_t wrapMask = 0x09)
{
    StageHost run;
    StageSolver& core = *run.solver;
    core.params.advectionType = type;
    core.params.liquidMode = liquid;
    core.params.wrapMask = wrapMask;
    core.params.advectionStepLimit = 2.0f;
    const uint32_t mask = kSmoke | kColour;
    LayGrid(core, IntPoint(40, 9, 7), mask);
    if (type == 1)
        GiveWorkArray(core);
    FillLively(core, mask, 6.0f);
    core.body = [](StageSolver& s, int t) {
        for (int step = 0; step < 3; ++step) {
            s.stepFlags.Set(StepFlag::kFullStep);
            s.Advect(t, 0.5f, 1.0f);
            if (s.BarrierAndTestStop())
                return;
        }
        s.stepFlags.Clear(StepFlag::kFullStep);
        s.Advect(t, 0.3f, 0.3f);
        s.BarrierAndTestStop();
    };
    EXPECT_TRUE(run.Run(threads));
    std::vector<float> out(reinterpret_cast<const float*>(core.cells),
                           reinterpret_cast<const float*>(core.cells + core.CellCount()));
    for (auto& set : core.channels)
        for (float* array : set)
            if (array != nullptr)
                out.insert(out.end(), array, array + core.CellCount());
    return out;
}

TEST(Advection, SameBitsForAnyThreadCount)
{
    struct Case {
        int type, liquid;
        int32_t wrapMask;
    };
    const Case cases[] = {{0, 0, 0x09}, {0, 1, 0x09}, {1, 0, 0x09}, {2, 0, 0x09},
                          {2, 1, 0x09}, {3, 0, 0x09}, {2, 0, 0x2d}, {2, 1, 0x2d}};
    for (const Case& c : cases) {
        const std::vector<float> one = RunScheme(c.type, c.liquid, 1, c.wrapMask);
        for (int threads : {2, 3, 8})
            EXPECT_TRUE(SameBits(one, RunScheme(c.type, c.liquid, threads, c.wrapMask)))
                << "type " << c.type << " liquid " << c.liquid << " wrap " << c.wrapMask << " threads " << threads;
    }
}

}  // namespace
