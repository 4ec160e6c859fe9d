// Particles that ride the flow: geometry particles carried through a 128^3
// swirl on 1 and 8 threads, and the contact relaxation of 10^5 foam-sized
// particles (its tree build alone, then whole relaxations of 1 and 4
// iterations, whose difference is the iterations' share).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/Random.h"
#include "solver/particles/FoamBase.h"
#include "solver/particles/GeomParticles.h"
#include "solver/tests/StageTestGrid.h"

namespace {

using GlimraUtils::Vector;
using P = CFluidCore::FoamBase::P;

// Sets a rigid rotation about the vertical axis through the grid's centre, plus a steady rise of
// 1. In a 128-cell grid the cell at x = 0, y = 64 gets vx = 0 and vy = -12.8. The grid must be
// laid first, since its size and cells are used here.
void Swirl(CFluidCore& core)
{
    const IntPoint n = core.gridSize;
    for (int z = 0; z < n.z; ++z)
        for (int y = 0; y < n.y; ++y)
            for (int x = 0; x < n.x; ++x) {
                CFluidCore::CELL& c = core.cells[IntPoint(x, y, z).LinearIndex(n)];
                c.vx = -0.2f * float(y - n.y / 2);
                c.vy = 0.2f * float(x - n.x / 2);
                c.vz = 1.0f;
            }
}

void BM_GeomParticlesAdvect(benchmark::State& state)
{
    const int threads = int(state.range(0));
    stagetest::StageHost run;
    CFluidCore& core = *run.solver;
    stagetest::LayGrid(core, IntPoint(128, 128, 128));
    core.params.wrapMask = 0x3f;  // nothing leaves, so the count holds
    core.dt = 0.02f;
    Swirl(core);
    // The static_cast is unchecked, so this name has to yield a GeomParticles system.
    auto* system = static_cast<CFluidCore::GeomParticles*>(core.FindParticleSystem("Particles of bench", true));
    uint32_t random = 7;
    const int count = 1000000;
    // The factor 0.999 caps a coordinate at 127.872 even for a random number of 1, which keeps the
    // particles inside the grid. The fixed seed repeats the same sequence from run to run.
    for (int i = 0; i < count; ++i)
        system->AddParticle(Vector(float(128.0 * RandomUniform(random)) * 0.999f,
                                   float(128.0 * RandomUniform(random)) * 0.999f,
                                   float(128.0 * RandomUniform(random)) * 0.999f),
                            nullptr, 0.0f);
    // Each solver thread runs this body: it advects the share belonging to its index, then meets
    // the others at the barrier. The body is set once and reused by each Run below.
    run.solver->body = [system](stagetest::StageSolver& solver, int thread) {
        system->Advect(thread);
        solver.BarrierAndTestStop();
    };
    int64_t moved = 0;
    for (auto _ : state) {
        // Cleared before each Run so that it does not start from the value the previous one left.
        // The particles are not put back, so each pass carries on from where the last one ended.
        run.solver->returned = 0;
        if (!run.Run(threads)) {
            state.SkipWithError("the threads did not finish");
            return;
        }
        // Adds the particles carried in this pass, a million as long as none leave, so the rate
        // below covers all passes.
        moved += system->GetCount();
    }
    state.counters["particles_per_s"] = benchmark::Counter(double(moved), benchmark::Counter::kIsRate);
    state.counters["alive"] = system->GetCount();
}
BENCHMARK(BM_GeomParticlesAdvect)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// Gives FoamBase a plain vector as storage and the few overrides it needs, so that the inherited
// contact relaxation can be timed without a full foam system.
class BenchFoam : public CFluidCore::FoamBase {
public:
    using FoamBase::FoamBase;
    int GetCount() override { return int(particles.size()); }
    const char* GetName() override { return "bench foam"; }
    void Resize(int count) override { particles.resize(size_t(count)); }
    int GetType() override { return kFoam; }
    // The pointer goes stale once Resize makes the vector reallocate.
    IFluidCore::BaseParticle* GetParticle(int index) override { return &particles[size_t(index)]; }
    void Advect(int thread) override
    {
        // Each thread relaxes its own range but also passes the total count, so all threads of a
        // run have to make this call.
        const Range range = ThreadRange(thread, GetCount());
        RelaxContacts(thread, iterations, range.first, range.count, GetCount());
    }
    // Moves the particle through the core's tracing instead of adding the offset to its position,
    // which is why the relaxation benchmark lays a grid first.
    void ApplyDisplacement(int index, const float d[3]) override
    {
        Vector move(d[0], d[1], d[2]);
        core.TraceParticle(particles[size_t(index)], move, false);
    }
    // The weight grows with the square of the size and with submersion. The 0.01 keeps a dry
    // particle from weighing nothing: size 1 gives 0.01 when dry and 1.01 at submersion 1.
    float ContactWeight(const P& p) override { return p.size * p.size * (0.01f + p.submersion); }

    std::vector<P> particles;
    int iterations = 1;
};

// 10^5 particles of size 1, about one per cell, as foam lies on a surface.
void FillFoam(BenchFoam& foam)
{
    // Positions fall between 10 and 56 on each axis, a box of 46^3 = 97,336 cells, which gives
    // about 1.03 particles per cell and a margin inside the 64-cell grid of BM_RelaxContacts.
    uint32_t random = 11;
    foam.particles.resize(100000);
    for (P& p : foam.particles) {
        // Clears the fields not set below, so submersion and the other two velocity components
        // start at zero.
        std::memset(&p, 0, sizeof p);
        for (int k = 0; k < 3; ++k)
            p.position[k] = 10.0f + 46.0f * float(RandomUniform(random));
        p.size = 1.0f;
        p.flags = CFluidCore::FoamBase::kMoved;
        p.velocity[0] = float(RandomUniform(random)) - 0.5f;
    }
}

void BM_FoamTreeBuild(benchmark::State& state)
{
    // No grid is laid here, as only the tree over the particle positions is built.
    CFluidCore core(nullptr);
    BenchFoam foam(core);
    FillFoam(foam);
    // Made once outside the loop, so the timing covers Build and not the tree's construction.
    CFluidCore::FoamBase::Tree tree(foam);
    for (auto _ : state) {
        tree.Build(foam.GetCount(), false, false, true);
        benchmark::DoNotOptimize(tree.Root());
    }
}
BENCHMARK(BM_FoamTreeBuild)->Unit(benchmark::kMillisecond);

// Arguments: iterations, threads.
void BM_RelaxContacts(benchmark::State& state)
{
    const int threads = int(state.range(1));
    stagetest::StageHost run;
    CFluidCore& core = *run.solver;
    stagetest::LayGrid(core, IntPoint(64, 64, 64));
    core.dt = 0.04f;
    BenchFoam foam(core);
    foam.iterations = int(state.range(0));
    FillFoam(foam);
    // Relaxing moves the particles apart, so a later pass on the same foam would meet fewer
    // contacts. Each pass therefore starts from this copy, restored with the clock stopped.
    const std::vector<P> start = foam.particles;
    run.solver->body = [&foam](stagetest::StageSolver& solver, int thread) {
        foam.Advect(thread);
        solver.BarrierAndTestStop();
    };
    for (auto _ : state) {
        state.PauseTiming();
        foam.particles = start;
        run.solver->returned = 0;
        state.ResumeTiming();
        if (!run.Run(threads)) {
            state.SkipWithError("the threads did not finish");
            return;
        }
    }
    state.counters["particles_per_s"] =
        benchmark::Counter(double(state.iterations()) * double(start.size()), benchmark::Counter::kIsRate);
}
// Comparing 4 iterations with 1 at the same thread count isolates the cost of three iterations: 50
// ms against 20 ms would mean 10 ms per iteration and 10 ms for the remaining work.
BENCHMARK(BM_RelaxContacts)->Args({1, 1})->Args({4, 1})->Args({1, 8})->Args({4, 8})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
