#pragma once

// The physics of the shipped obstacle scene (a dam break against a pillar,
// with a source above), checked on the frames of a run of it, whichever
// program wrote them: frame(n) names frame n.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <utility>

#include "tools/tests/SceneRunSupport.h"

namespace obstaclecheck {

using Liquid = scenetest::LiquidFrame;
using FramePath = std::function<scenetest::fs::path(int)>;

// The pillar of the shipped scene spans x 42..48, y 1.5..5.5, z 0.5..24.5.
inline bool DeepInPillar(int x, int y, int z)
{
    return x > 43 && x < 47 && y > 2.5 && y < 4.5 && z > 1.5 && z < 23.5;
}

// The grid's face cells of x and z: the tank's walls.
inline bool Wall(const Liquid& f, int x, int z)
{
    return x == 0 || x == f.nx - 1 || z == 0 || z == f.nz - 1;
}

// The liquid inside the walls, the pillar's cells too: those its surface
// only touches are open where the surge wraps round it, and liquid in a
// solid cell would be liquid lost.
inline double FluidTotal(const Liquid& f)
{
    double sum = 0.0;
    for (int z = 0; z < f.nz; ++z)
        for (int y = 0; y < f.ny; ++y)
            for (int x = 0; x < f.nx; ++x)
                if (!Wall(f, x, z))
                    sum += f.L(x, y, z);
    return sum;
}

// Over 120 frames: no liquid deep inside the pillar.
inline void ExpectPillarDry(const FramePath& frame)
{
    for (int n = 0; n < 120; n += 17) {
        Liquid f;
        ASSERT_TRUE(scenetest::LoadLiquid(frame(n), f, false)) << n;
        for (int z = 0; z < f.nz; ++z)
            for (int y = 0; y < f.ny; ++y)
                for (int x = 0; x < f.nx; ++x)
                    if (DeepInPillar(x, y, z)) {
                        ASSERT_EQ(f.L(x, y, z), 0.0f) << "frame " << n << " at " << x << " " << y << " " << z;
                    }
    }
}

// The cells the source takes: its 2 x 2 x 2 block (x 79..81, y 2.5..4.5,
// z 42..44) as the grid's axis rays voxelise it when a body takes every cell
// its surface touches: the block's eight cells and the cells where the rays
// along each axis cross its faces, rounded outward (the rays run a hair above
// whole cell coordinates, so of the faces on whole coordinates only the far
// one adds cells): x 81, y 2 and 5, z 44.
inline bool SourceCell(int x, int y, int z)
{
    const bool blockX = x == 79 || x == 80, blockY = y == 3 || y == 4, blockZ = z == 42 || z == 43;
    return (blockX && blockY && blockZ) || (x == 81 && blockY && blockZ) || (blockX && (y == 2 || y == 5) && blockZ) ||
           (blockX && blockY && z == 44);
}

// At 100 percent the source fills its cells at the start of every step: it
// adds what they lack, and takes back what they hold over full.
inline double SourceFill(const Liquid& f)
{
    double lack = 0.0;
    for (int z = 0; z < f.nz; ++z)
        for (int y = 0; y < f.ny; ++y)
            for (int x = 0; x < f.nx; ++x)
                if (SourceCell(x, y, z))
                    lack += 1.0 - f.L(x, y, z);
    return lack;
}

// Frame n ends a step (the first frame is the state before the first).
inline bool EndsAStep(const Liquid& f, int n)
{
    return std::fabs(double(n) * double(f.frameDuration) - f.solverTime) < 1e-3 * double(f.frameDuration);
}

// Over the first frames frames: from each frame that ends a step to the next
// when that is one step later, the source fills its cells once, as the
// earlier frame leaves them, and the liquid grows by that and no more
// (summed over those frames, within 2%). A frame that lies inside a step
// shows neither the fill at its start nor the cells at its end. Gives the
// number of such pairs of frames.
inline int ExpectGrowthIsWhatTheSourceFills(const FramePath& frame, int frames)
{
    Liquid previous;
    EXPECT_TRUE(scenetest::LoadLiquid(frame(0), previous, false));
    int pairs = 0;
    double fills = 0.0, growth = 0.0;
    for (int n = 1; n < frames; ++n) {
        Liquid f;
        EXPECT_TRUE(scenetest::LoadLiquid(frame(n), f, false)) << n;
        if (f.liquid.empty())
            return pairs;
        // Frame n holds the step that ended at it; the first frame none.
        const int steps = f.cycle - previous.cycle + (n == 1 ? 1 : 0);
        if (steps == 1 && EndsAStep(previous, n - 1) && EndsAStep(f, n)) {
            ++pairs;
            fills += SourceFill(previous);
            growth += FluidTotal(f) - FluidTotal(previous);
        }
        previous = std::move(f);
    }
    std::printf("over %d steps the source filled %.2f cells; the liquid grew by %.2f\n", pairs, fills, growth);
    EXPECT_NEAR(growth, fills, 0.02 * fills);
    return pairs;
}

// Over 120 frames: the column is all liquid at the start; the source's cells
// are filled at every step from the first on (the first frame is the state
// before it), and what falls out of them stays in the tank.
inline void ExpectSourcePours(const FramePath& frame)
{
    Liquid first, next, last;
    ASSERT_TRUE(scenetest::LoadLiquid(frame(0), first, false));
    ASSERT_TRUE(scenetest::LoadLiquid(frame(1), next, false));
    ASSERT_TRUE(scenetest::LoadLiquid(frame(119), last, false));
    constexpr double kColumn = 16.0 * 32.0 * 8.0;
    EXPECT_NEAR(FluidTotal(first), kColumn, 1.0);
    EXPECT_GE(FluidTotal(next), kColumn + 8.0);
    EXPECT_GT(FluidTotal(last), FluidTotal(next) + 8.0);
}

// The scene runner's stepping lines its first steps up with the frames, so
// the frames that show the source's fills are there to be summed.
inline void ExpectPillarDryAndSourcePours(const FramePath& frame)
{
    ExpectPillarDry(frame);
    ExpectSourcePours(frame);
    EXPECT_GT(ExpectGrowthIsWhatTheSourceFills(frame, 120), 0);
}

// With the source off the pillar only parts the surge: the liquid of the
// first frame is kept within 0.5% in each of frames frames.
inline void ExpectLiquidKept(const FramePath& frame, int frames)
{
    Liquid first;
    ASSERT_TRUE(scenetest::LoadLiquid(frame(0), first, false));
    const double volume = FluidTotal(first);
    for (int n = 0; n < frames; ++n) {
        Liquid f;
        ASSERT_TRUE(scenetest::LoadLiquid(frame(n), f, false)) << n;
        EXPECT_NEAR(FluidTotal(f), volume, 0.005 * volume) << "frame " << n;
    }
}

}  // namespace obstaclecheck
