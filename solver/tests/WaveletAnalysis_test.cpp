#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/cache/GridChannel.h"
#include "solver/tests/StageTestGrid.h"

namespace {

using namespace stagetest;

constexpr uint32_t kColour =
    GridChannel::Bit(GridChannel::kRed) | GridChannel::Bit(GridChannel::kGreen) | GridChannel::Bit(GridChannel::kBlue);
constexpr float kUntouched = -7.0f;

IntPoint At(const CFluidCore& core, int c)
{
    const IntPoint& s = core.gridSize;
    return IntPoint(c % s.x, (c / s.x) % s.y, c / (s.x * s.y));
}

// A grid with the colour arrays and the three wavelet arrays, as the
// allocation makes them with wavelet output on. The frame copy holds
// texture coordinates scale * (x / nx, ...); the state's hold a marker that
// only a reset changes.
void LayAnalysisGrid(CFluidCore& core, const IntPoint& size, float scale = 1.0f)
{
    LayGrid(core, size, kColour);
    for (float*& array : core.wavelet) {
        array = static_cast<float*>(AlignedAlloc(sizeof(float) * size_t(core.capacity)));
        std::memset(array, 0xff, sizeof(float) * size_t(core.capacity));  // NaN: nothing may rely on it
    }
    for (int c = 0; c < int(core.CellCount()); ++c) {
        const IntPoint p = At(core, c);
        const int coordinates[3] = {p.x, p.y, p.z};
        const int extent[3] = {size.x, size.y, size.z};
        for (int k = 0; k < 3; ++k) {
            core.channels[CFluidCore::kFrameSet][GridChannel::kRed + k][c] =
                scale * float(coordinates[k]) / float(extent[k]);
            core.channels[CFluidCore::kStateSet][GridChannel::kRed + k][c] = kUntouched;
        }
    }
}

bool Reset(const CFluidCore& core, int c)
{
    return core.channels[CFluidCore::kStateSet][GridChannel::kRed][c] != kUntouched;
}

TEST(WaveletAnalysis, AGridAtRestHasNoBand)
{
    CFluidCore core(nullptr);
    LayAnalysisGrid(core, IntPoint(12, 10, 9));
    core.WaveletAnalysis(-1);
    for (int c = 0; c < int(core.CellCount()); ++c)
        ASSERT_EQ(core.wavelet[0][c], 0.0f) << "cell " << c;
}

// Undistorted coordinates have J = identity and are kept; a stretch or a
// squeeze beyond a factor 2 resets them. Cells on a low face always reset,
// cells on the second layer or a high face never.
TEST(WaveletAnalysis, TextureResetFollowsTheDistortion)
{
    const struct {
        float scale;
        bool interiorReset;
    } cases[] = {{1.0f, false}, {1.9f, false}, {0.6f, false}, {2.2f, true}, {0.4f, true}};
    for (const auto& test : cases) {
        CFluidCore core(nullptr);
        const IntPoint size(10, 9, 8);
        LayAnalysisGrid(core, size, test.scale);
        core.WaveletAnalysis(-1);
        for (int c = 0; c < int(core.CellCount()); ++c) {
            const IntPoint p = At(core, c);
            const bool low = p.x == 0 || p.y == 0 || p.z == 0;
            const bool alone = p.x == 1 || p.y == 1 || p.z == 1 || p.x == size.x - 1 || p.y == size.y - 1 ||
                               p.z == size.z - 1;
            const bool expected = alone ? false : low ? true : test.interiorReset;
            ASSERT_EQ(Reset(core, c), expected) << "scale " << test.scale << " cell " << p.x << " " << p.y << " "
                                                << p.z;
            if (expected) {
                ASSERT_EQ(core.channels[CFluidCore::kStateSet][GridChannel::kGreen][c], float(p.y) / float(size.y));
            }
        }
    }
}

TEST(WaveletAnalysis, DerivativeTakesTheSmallestDifferenceAwayFromTheBorder)
{
    const float row[8] = {0, 1, 2, 4, 8, 16, 32, 64};
    const IntPoint size(8, 1, 1);
    const struct {
        int k;
        float expected;
    } cases[] = {
        {0, 8.0f},     // forward alone
        {1, 8.0f},     // forward alone: backward needs two cells behind
        {3, 16.0f},    // backward 16 beats central 24 and forward 32
        {5, 64.0f},    // backward 64 beats central 96 and forward 128
        {6, 128.0f},   // backward alone
        {7, 256.0f},   // backward alone
    };
    for (const auto& test : cases) {
        const int at[3] = {test.k, 0, 0};
        EXPECT_EQ(CFluidCore::Derivative(0, at, test.k, row, size), test.expected) << "cell " << test.k;
    }
    const float peak[8] = {0, 0, 0, 0, 1, 0.5f, 0, 0};
    const int top[3] = {4, 0, 0};
    EXPECT_EQ(CFluidCore::Derivative(0, top, 4, peak, size), 2.0f) << "central 2 beats backward 8, forward -4";
    const int middle[3] = {0, 1, 0};
    const float column[3] = {0.0f, 1.0f, 2.0f};
    EXPECT_EQ(CFluidCore::Derivative(1, middle, 1, column, IntPoint(1, 3, 1)), 3.4028235e38f);
}

TEST(WaveletAnalysis, RegularJacobiansHaveEigenvaluesBetweenHalfAndTwo)
{
    const float c = std::cos(0.7f), s = std::sin(0.7f);
    const struct {
        const char* name;
        float m[3][3];
        bool regular;
    } cases[] = {
        {"identity", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, true},
        {"doubled", {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}, true},
        {"beyond double", {{2.1f, 0, 0}, {0, 2.1f, 0}, {0, 0, 2.1f}}, false},
        {"halved", {{0.5f, 0, 0}, {0, 0.5f, 0}, {0, 0, 0.5f}}, true},
        {"rotation", {{c, -s, 0}, {s, c, 0}, {0, 0, 1}}, true},
        {"rotation stretched", {{3 * c, -3 * s, 0}, {3 * s, 3 * c, 0}, {0, 0, 1}}, false},
        {"shear", {{1, 3, 0}, {0, 1, 0}, {0, 0, 1}}, true},
        {"double root", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1.5f}}, true},
        {"double root stretched", {{1, 0, 0}, {0, 1, 0}, {0, 0, 3}}, false},
        {"three real roots", {{0.6f, 0, 0}, {0, 1, 0}, {0, 0, 1.8f}}, true},
        {"one squeezed", {{0.6f, 0, 0}, {0, 1, 0}, {0, 0, 0.3f}}, false},
    };
    for (const auto& test : cases) {
        const float (&m)[3][3] = test.m;
        const float det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                          m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                          m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
        EXPECT_EQ(CFluidCore::JacobianIsRegular(m, det), test.regular) << test.name;
    }
}

// A slab of obstacle against the -x wall, 5 cells thick: the four passes
// fill it from the fluid side four cells deep, and the innermost cell keeps
// its own energy (no mark at all).
TEST(WaveletAnalysis, ObstaclesTakeTheFluidsEnergyFourCellsDeep)
{
    CFluidCore core(nullptr);
    const IntPoint size(12, 6, 6);
    LayAnalysisGrid(core, size);
    for (int c = 0; c < int(core.CellCount()); ++c)
        if (At(core, c).x < 5)
            core.cells[c].solid |= 1;
    core.WaveletAnalysis(-1);
    const uint16_t filled = CELL::kWaveletMark, fixed = CELL::kAdvectionMark;
    for (int c = 0; c < int(core.CellCount()); ++c) {
        const int x = At(core, c).x;
        const uint16_t marks = core.cells[c].neighbours & (filled | fixed);
        const uint16_t expected = x == 0 ? 0 : x == 1 ? filled : x < 5 ? uint16_t(filled | fixed) : 0;
        ASSERT_EQ(marks, expected) << "x " << x;
    }
}

// The round trip through one octave keeps a field of period 32 and loses a
// field that alternates cell by cell: away from the borders, the first's
// band is below 5 % of the second's (about 2.3 % with these filters).
TEST(WaveletAnalysis, TheBandSeparatesFineFromCoarseScales)
{
    const float pi = 3.14159265f;
    auto meanBand = [](float (*energy)(int)) {
        CFluidCore core(nullptr);
        const IntPoint size(96, 8, 8);
        LayAnalysisGrid(core, size);
        for (int c = 0; c < int(core.CellCount()); ++c)
            core.cells[c].frameVx = std::sqrt(2.0f * energy(At(core, c).x));
        core.WaveletAnalysis(-1);
        double sum = 0.0;
        int count = 0;
        for (int c = 0; c < int(core.CellCount()); ++c)
            if (At(core, c).x >= 24 && At(core, c).x < 72) {
                sum += core.wavelet[0][c];
                ++count;
            }
        return sum / count;
    };
    static float twoPiOver32 = 2.0f * pi / 32.0f;
    const double smooth = meanBand([](int x) { return 1.0f + std::sin(twoPiOver32 * float(x)); });
    const double alternating = meanBand([](int x) { return x % 2 == 0 ? 2.0f : 0.0f; });
    EXPECT_NEAR(alternating, std::sqrt(2.0), 0.01);
    EXPECT_LT(smooth, 0.05 * alternating);
    EXPECT_GT(smooth, 0.01 * alternating);
}

// Velocity, solids and texture distortion that vary from cell to cell; read
// from the frame copy, or from the state (the frame is the state, or a
// particles-only resimulation), whose texture arrays the reset writes while
// the derivatives of other threads read them.
void LayVariedGrid(CFluidCore& core, uint8_t stepFlags, uint8_t outputFlags)
{
    const IntPoint size(21, 18, 17);
    LayAnalysisGrid(core, size);
    core.stepFlags.Clear(0xff);
    core.stepFlags.Set(stepFlags);
    core.outputFlags.Set(outputFlags);
    for (int c = 0; c < int(core.CellCount()); ++c) {
        CELL& cell = core.cells[c];
        cell.vx = cell.frameVx = Pattern(c, 1) - 20.0f;
        cell.vy = cell.frameVy = Pattern(c, 2) - 20.0f;
        cell.vz = cell.frameVz = Pattern(c, 3) - 20.0f;
        if (Pattern(c, 4) < 0.1f)
            cell.solid |= 1;
        for (int set = 0; set < 2; ++set)
            for (int k = 0; k < 3; ++k) {
                float* texture = core.channels[set][GridChannel::kRed + k];
                texture[c] = float(At(core, c)[k]) / float(size[k]) + 0.01f * Pattern(c, 5 + k);
            }
    }
}

std::vector<uint8_t> AnalysisBytes(const CFluidCore& core)
{
    const size_t cells = size_t(core.CellCount());
    std::vector<uint8_t> bytes(sizeof(CELL) * cells + sizeof(float) * cells * 4);
    uint8_t* out = bytes.data();
    std::memcpy(out, core.cells, sizeof(CELL) * cells);
    out += sizeof(CELL) * cells;
    std::memcpy(out, core.wavelet[0], sizeof(float) * cells);
    out += sizeof(float) * cells;
    for (int k = 0; k < 3; ++k, out += sizeof(float) * cells)
        std::memcpy(out, core.channels[CFluidCore::kStateSet][GridChannel::kRed + k], sizeof(float) * cells);
    return bytes;
}

TEST(WaveletAnalysis, TheSameBitsForAnyThreadCount)
{
    const struct {
        const char* name;
        uint8_t stepFlags;
        uint8_t outputFlags;
    } sources[] = {
        {"frame copy", 0, 0},
        {"frame is the state", StepFlag::kFrameIsState, 0},
        {"particles only", 0, OutputFlag::kParticlesOnlyNoAdvection | OutputFlag::kParticlesOnlyNoGridStages},
    };
    for (const auto& source : sources) {
        CFluidCore alone(nullptr);
        LayVariedGrid(alone, source.stepFlags, source.outputFlags);
        alone.WaveletAnalysis(-1);
        const std::vector<uint8_t> expected = AnalysisBytes(alone);
        for (int threads : {1, 3, 8}) {
            StageHost run;
            LayVariedGrid(*run.solver, source.stepFlags, source.outputFlags);
            run.solver->body = [](StageSolver& s, int t) {
                s.WaveletAnalysis(t);
                s.BarrierAndTestStop();
            };
            ASSERT_TRUE(run.Run(threads));
            EXPECT_EQ(AnalysisBytes(*run.solver), expected) << source.name << ", " << threads << " threads";
        }
    }
}

}  // namespace
