// Foam and splash steps on a 128 x 64 x 64 dam break carrying 10^5 foam
// particles and 10^4 splashes, on 1 and 8 threads. Each phase runs alone
// where it can (the motion, the sheet measure with the births); the
// pattern, the sticky field and the relaxation are the whole foam advection
// with that feature on, so their own share is the difference to "motion".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "bench/LoadAverage.h"
#include "foundation/Random.h"
#include "foundation/cache/SolverFlags.h"
#include "solver/particles/Foam.h"
#include "solver/particles/Splashes.h"
#include "solver/tests/StageTestGrid.h"

namespace {

using GlimraUtils::Vector;
using Foam = CFluidCore::Foam;
using Splashes = CFluidCore::Splashes;

// The constructor adds this many foam particles and Reset resizes back to the same number, so
// particles born or removed in one run do not change the load of the next.
constexpr int kFoamCount = 100000;
constexpr int kSplashCount = 10000;
const IntPoint kGrid(128, 64, 64);

enum class Phase {
    kFoamMotion,
    kFoamPattern,
    kFoamSticky,
    kFoamRelaxation,
    kFoamSheetAndBirths,
    kSplashMotion,
    kSplashRelaxation,
    kSplashBirthsAndSplitting,
};

// The column of a dam break a moment after the gate opened: full below a
// soft surface in the first 48 cells, a tongue running out along the floor
// at 30 cells a second, a pocket of air trapped under the front.
void LayDamBreak(CFluidCore& core)
{
    const IntPoint n = core.gridSize;
    for (int z = 0; z < n.z; ++z)
        for (int y = 0; y < n.y; ++y)
            for (int x = 0; x < n.x; ++x) {
                CFluidCore::CELL& c = core.cells[IntPoint(x, y, z).LinearIndex(n)];
                // The smaller of the two distances to the right edge and the top, shifted by half,
                // gives a surface one cell soft. Low in the column, x = 47 gives 1.5, clamped to
                // 1, x = 48 gives 0.5 and x = 49 gives -0.5, clamped to 0.
                const float column = std::clamp(0.5f + std::min(48.0f - float(x), 40.0f - float(z)), 0.0f, 1.0f);
                const float tongue = std::clamp(0.5f + std::min(90.0f - float(x), 8.0f - float(z)), 0.0f, 1.0f);
                // The pocket covers x 61 to 69 and z 3 to 4 for the full depth in y. It lies where
                // the tongue alone would give 1, so 0.4 has to replace the maximum instead of
                // joining it.
                const bool pocket = x > 60 && x < 70 && z > 2 && z < 5;
                c.T = pocket ? 0.4f : std::max(column, tongue);
                if (c.T > 0.0f) {
                    // Fastest at the floor and slower with height: 30 at z = 0, 15 at z = 32.
                    // Cells with T = 0 keep the velocity LayGrid left them.
                    c.vx = 30.0f * (1.0f - float(z) / 64.0f);
                    c.vz = -10.0f * float(x) / 128.0f + 3.0f * std::sin(float(y) * 0.3f);
                }
            }
}

struct DamBreak {
    // The order matters: LayGrid sets the size and cells that LayDamBreak fills, the particle
    // systems are looked up before they are populated, and the three snapshots come last so that
    // Reset returns to the finished scene.
    DamBreak()
    {
        CFluidCore& core = *run.solver;
        core.params.liquidMode = 1;
        stagetest::LayGrid(core, kGrid);
        LayDamBreak(core);
        core.dt = 0.04f;
        core.params.foamSize = 0.4f;
        core.params.foamSizeVariation = 1.0f;
        core.params.foamRiseRate = 1.0f;
        core.params.foamFallRate = 2.0f;
        core.params.foamHalfLife = 1e6f;
        core.params.foamBirthThreshold = 0.0f;
        core.params.foamBirth = 0.05f;
        // Only a starting value: Set writes foamCycles again for each phase, 100 for the
        // relaxation and 0 otherwise.
        core.params.foamCycles = 0;
        core.params.foamStickyDistance = 0.0f;
        core.params.splashSize = 0.3f;
        core.params.splashBirthThreshold = 0.0f;
        core.params.splashSplitRate = 40.0f;
        core.params.airFriction = 30.0f;
        core.params.splashTimeout = 1e6f;
        core.modeFlags.Set(ModeFlag::kFoamWanted | ModeFlag::kSplashesWanted);
        foam = static_cast<Foam*>(core.FindParticleSystem("Foam", true));
        splashes = static_cast<Splashes*>(core.FindParticleSystem("Splashes", true));
        // A fixed seed gives the same particles in each process. Both loops draw from this one
        // sequence, so a change to the foam loop also moves the splashes.
        uint32_t random = 17;
        for (int i = 0; i < kFoamCount; ++i) {
            const Vector at(float(100.0 * RandomUniform(random)), float(63.0 * RandomUniform(random)),
                            float(2.0 + 40.0 * RandomUniform(random)));
            foam->AddParticle(at, &random, 0.0f);
            // Particle(i) is taken to be the particle just added, which holds as long as the
            // system starts empty and appends.
            foam->Particle(i).submersion = float(RandomUniform(random));
        }
        for (int i = 0; i < kSplashCount; ++i) {
            const Vector at(float(20.0 + 100.0 * RandomUniform(random)), float(63.0 * RandomUniform(random)),
                            float(42.0 + 20.0 * RandomUniform(random)));
            splashes->AddParticle(at, &random, 0.0f);
            Splashes::P& p = splashes->Particle(i);
            p.velocity[0] = 20.0f * float(RandomUniform(random));
            p.velocity[2] = 10.0f * float(RandomUniform(random)) - 5.0f;
        }
        // The pointer range and the copies in Reset rely on particles lying contiguously from
        // Particle(0).
        foamStart.assign(&foam->Particle(0), &foam->Particle(0) + kFoamCount);
        splashStart.assign(&splashes->Particle(0), &splashes->Particle(0) + kSplashCount);
        cellStart.assign(core.cells, core.cells + core.CellCount());
    }

    // Puts back particles and cells, the state the snapshots hold. A new phase that changes
    // anything else which affects its cost needs that state saved and restored here too.
    void Reset()
    {
        // The resize comes before the copy: the last run may have left another count, and the
        // address of Particle(0) is taken only once there is room for the whole snapshot.
        foam->Resize(kFoamCount);
        std::memcpy(&foam->Particle(0), foamStart.data(), foamStart.size() * sizeof(Foam::P));
        splashes->Resize(kSplashCount);
        std::memcpy(&splashes->Particle(0), splashStart.data(), splashStart.size() * sizeof(Splashes::P));
        std::memcpy(run.solver->cells, cellStart.data(), cellStart.size() * sizeof(CFluidCore::CELL));
    }

    // Selects the work of the next runs. The scene is shared by the phases, so each switch is
    // assigned in both directions; otherwise the pattern force of 0.5 from one benchmark would
    // still act in the next.
    void Set(Phase phase)
    {
        SolverParams& p = run.solver->params;
        p.foamPatternForces = phase == Phase::kFoamPattern ? 0.5f : 0.0f;
        p.foamStickiness = phase == Phase::kFoamSticky ? 1.0f : 0.0f;
        p.foamCycles = phase == Phase::kFoamRelaxation ? 100 : 0;
        p.splashStickiness = phase == Phase::kSplashRelaxation ? 0.1f : 0.0f;
        p.splashBirth = phase == Phase::kSplashBirthsAndSplitting ? 4.0f : 0.0f;
        // Local copies let the lambda capture the two pointers by value instead of capturing this.
        Foam* f = foam;
        Splashes* s = splashes;
        run.solver->body = [phase, f, s](stagetest::StageSolver& solver, int thread) {
            switch (phase) {
            case Phase::kFoamSheetAndBirths:
                f->Update(thread);
                break;
            case Phase::kSplashMotion:
            case Phase::kSplashRelaxation:
                s->Advect(thread);
                break;
            case Phase::kSplashBirthsAndSplitting:
                s->Update(thread);
                break;
            // Motion, pattern, sticky field and relaxation share this call; what sets them apart
            // is the parameters assigned above.
            default:
                f->Advect(thread);
                break;
            }
            // The threads meet again after their share of the phase, so none leaves the body while
            // another is still working on it.
            solver.BarrierAndTestStop();
        };
    }

    // Declared first because the constructor body works through run.solver, and the foam and
    // splash pointers refer to systems found in that solver.
    stagetest::StageHost run;
    Foam* foam = nullptr;
    Splashes* splashes = nullptr;
    std::vector<Foam::P> foamStart;
    std::vector<Splashes::P> splashStart;
    std::vector<CFluidCore::CELL> cellStart;
};

void Step(benchmark::State& state, Phase phase)
{
    const int threads = int(state.range(0));
    // The pointer is never deleted, so the scene lives until the process ends and no destructor
    // runs at exit. The first benchmark to get here builds it before its timed loop starts.
    static DamBreak* scene = new DamBreak();  // built once, reset per run
    scene->Set(phase);
    for (auto _ : state) {
        // Copying the particles and cells back is kept off the clock, as is clearing the count of
        // returned threads that the next Run starts from.
        state.PauseTiming();
        scene->Reset();
        scene->run.solver->returned = 0;
        state.ResumeTiming();
        if (!scene->run.Run(threads)) {
            state.SkipWithError("the threads did not finish");
            return;
        }
    }
    // Both counts are those left by the last run. As Reset starts each run at 100000 and 10000, a
    // difference shows what that single step added or removed.
    state.counters["foam"] = scene->foam->GetCount();
    state.counters["splashes"] = scene->splashes->GetCount();
    state.counters["load"] = LoadAverage();
}

}  // namespace

// Each thread count is registered twice in alternation, which gives two samples of each to compare
// along with the load counter. The fixed four iterations keep the number of resets and steps the
// same for each phase.
#define PHASE(name, phase) \
    BENCHMARK_CAPTURE(Step, name, phase)->Arg(1)->Arg(8)->Arg(1)->Arg(8)->Iterations(4)->Unit(benchmark::kMillisecond)

PHASE(foam_motion, Phase::kFoamMotion);
PHASE(foam_pattern, Phase::kFoamPattern);
PHASE(foam_sticky_field, Phase::kFoamSticky);
PHASE(foam_relaxation, Phase::kFoamRelaxation);
PHASE(foam_sheet_and_births, Phase::kFoamSheetAndBirths);
PHASE(splash_motion, Phase::kSplashMotion);
PHASE(splash_relaxation, Phase::kSplashRelaxation);
PHASE(splash_births_and_splitting, Phase::kSplashBirthsAndSplitting);
