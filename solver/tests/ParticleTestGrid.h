#pragma once

// Fixtures of the foam and splash tests: a liquid grid with the particle
// system a case steps, and the check that a stop at any moment of a running
// step returns at once.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "foundation/cache/SolverFlags.h"
#include "solver/tests/StageTestGrid.h"

namespace stagetest {

// A grid of size in liquid mode with liquid in every cell, and the system
// named that the wanted mode flag lets the registry make.
template <class System>
System* LayUniformLiquid(CFluidCore& core, float liquid, const IntPoint& size, uint8_t wanted, const char* name)
{
    core.params.liquidMode = 1;
    LayGrid(core, size);
    for (int i = 0; i < int(core.CellCount()); ++i)
        core.cells[i].T = liquid;
    core.modeFlags.Set(wanted);
    System* system = static_cast<System*>(core.FindParticleSystem(name, true));
    core.dt = 0.04f;
    return system;
}

// The registry of core makes the system named only once the wanted flag is
// set, and then gives that one back for its exact name alone.
inline void ExpectMadeOnlyWithFlag(CFluidCore& core, const char* name, const char* otherCase, uint8_t wanted,
                                   int type)
{
    EXPECT_EQ(core.FindParticleSystem(name, true), nullptr);
    EXPECT_EQ(core.GetParticleSystemCount(), 0);
    core.modeFlags.Set(wanted);
    IFluidCore::IParticleSystem* first = core.FindParticleSystem(name, true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(core.FindParticleSystem(name, true), first);
    EXPECT_EQ(core.GetParticleSystemCount(), 1);
    EXPECT_EQ(core.FindParticleSystem(otherCase, false), nullptr);
    EXPECT_EQ(first->GetType(), type);
    EXPECT_STREQ(first->GetName(), name);
}

// Every particle system of the solver advected, then every one updated,
// until steps are done or the run stops.
inline StageSolver::Body ParticleSteps(int steps)
{
    return [steps](StageSolver& c, int t) {
        for (int step = 0; step < steps && !c.Stopped(); ++step) {
            for (int k = 0; k < c.GetParticleSystemCount(); ++k) {
                c.GetParticleSystem(k)->Advect(t);
                if (c.BarrierAndTestStop())
                    return;
            }
            for (int k = 0; k < c.GetParticleSystemCount(); ++k) {
                c.GetParticleSystem(k)->Update(t);
                if (c.BarrierAndTestStop())
                    return;
            }
            if (t == 0) {
                ++c.state.cycle;
                c.state.time += c.dt;
            }
            if (c.BarrierAndTestStop())
                return;
        }
    };
}

// A hundred runs on 8 threads of what lay gives the solver, each stopped
// after a pseudo-random wait below maxMicroseconds drawn from seed: the
// stop must come back within a second with every thread returned.
inline void ExpectStopsAtOnce(uint32_t seed, uint32_t maxMicroseconds, const std::function<void(StageSolver&)>& lay)
{
    uint32_t random = seed;
    for (int trial = 0; trial < 100; ++trial) {
        StageHost run;
        lay(*run.solver);
        run.host.Start(8, nullptr, 0, 0);
        random = random * 1103515245u + 12345u;
        std::this_thread::sleep_for(std::chrono::microseconds(random % maxMicroseconds));
        const auto before = std::chrono::steady_clock::now();
        run.host.Stop();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
        ASSERT_LT(seconds, 1.0) << trial;
        ASSERT_EQ(run.solver->returned.load(), 8) << trial;
    }
}

}  // namespace stagetest
