#pragma once

// The physics of the shipped obstacle scene (a dam break against a pillar,
// with a source above), checked on the frames of a run of it, whichever
// program wrote them: frame(n) names frame n.
#include <gtest/gtest.h>

#include <functional>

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

inline void ExpectPillarDryAndSourcePours(const FramePath& frame)
{
    ExpectPillarDry(frame);
    ExpectSourcePours(frame);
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
