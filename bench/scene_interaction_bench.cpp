// The scene's share of one simulation step: 10^5 particles injecting
// through a fuel source and 20 box obstacles brought to the solver, as the
// step's scene pass does it. The solver only counts the injections, so
// the figures are the scene's side alone.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "bench/LoadAverage.h"
#include "max/objects/FuelSource.h"
#include "max/objects/tests/TestMeshes.h"
#include "max/simulator/Simulator.h"
#include "max/simulator/run/SimData.h"
#include "max/simulator/tests/RecordingSolver.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/ParticleSystem.h"

namespace {

using P = CFuelSource::Param;

// A simulator is wired by hand to a counting solver, without a running simulation, and its
// obstacle and particle passes are then timed step by step. Scene builds the nodes once and keeps
// pointers to them; SceneInteractionStep advances the time and hands each box, then the particle
// node, to the SimData. Every injection ends in CountingSolver, whose total gives the injections
// per step.
constexpr int kParticles = 100000, kObstacles = 20, kCells = 64;

class CountingSolver : public RecordingSolver {
public:
    using RecordingSolver::RecordingSolver;
    void InjectAt(const GlimraUtils::Vector&, const SourceSample&, bool) override { ++injected; }
    long injected = 0;
};

// The nodes and objects belong to the host, so the pointers here are borrowed. The SimData in turn
// points at the solver member, so a Scene must outlive all use of its simulator.
struct Scene {
    Scene()
    {
        Interface& core = *GetCOREInterface();
        core.SetQuietMode(1);
        simulator = new CSimulator(false);
        INode* node = core.CreateObjectNode(simulator, L"Sim01");
        BindNewSimulatorNode(node);
        sim = &simulator->GetNodeExtender().Sim();
        sim->solver = &solver;
        // Particles and boxes below are placed in cell units, from 4 to 60, which relies on these
        // transforms mapping world to grid one to one.
        sim->gridToWorld = Matrix3();
        sim->worldToGrid = Matrix3();
        sim->worldToSimulator = Matrix3();
        sim->objectToGrid = Matrix3();

        // A fixed seed repeats the same scene on every run. Particles and boxes draw from one
        // sequence, so changing kParticles also moves the boxes.
        std::mt19937 rng(7);
        // The margin of 4 cells also keeps the boxes inside: a corner drawn near 60 gives a far
        // corner near 63, still below 64.
        std::uniform_real_distribution<float> at(4.0f, kCells - 4.0f), speed(-0.01f, 0.01f);
        particles = new ParticleSystemObject;
        for (int i = 0; i < kParticles; ++i)
            particles->particles.push_back({0, TIME_PosInfinity, Point3(at(rng), at(rng), at(rng)),
                                            Point3(speed(rng), speed(rng), speed(rng)), 1.0f});
        particleNode = core.CreateObjectNode(particles, L"Particles");
        auto* source = new CFuelSource(false);
        core.CreateObjectNode(source, L"Source");
        IParamBlock2* pb = source->GetParamBlock(0);
        // The list needs its one entry before index 0 can be set.
        pb->SetCount(P::sources, 1);
        pb->SetValue(P::sources, 0, particleNode, 0);

        for (int i = 0; i < kObstacles; ++i) {
            auto* box = new MeshObject;
            const Point3 lo(at(rng), at(rng), at(rng));
            box->mesh = BoxMesh(lo, lo + Point3(3, 3, 3));
            obstacles.push_back(core.CreateObjectNode(box, L"Box" + std::to_wstring(i)));
        }
    }

    CountingSolver solver{kCells, kCells, kCells};
    CSimulator* simulator = nullptr;
    CSimulator::NodeExtender::SimData* sim = nullptr;
    ParticleSystemObject* particles = nullptr;
    INode* particleNode = nullptr;
    std::vector<INode*> obstacles;
};

void SceneInteractionStep(benchmark::State& state)
{
    // The host's scene owns the nodes; it is emptied at exit while the
    // host's notification lists still stand.
    static Scene& scene = *[] {
        auto* made = new Scene;
        // Exit handlers and static destructors run in reverse order. Registered after the Scene
        // constructor has used the core interface, this one runs before the destruction of statics
        // completed by then.
        std::atexit([] { GetCOREInterface()->ResetScene(); });
        return made;
    }();
    TimeValue t = 0;
    // The scene outlives a single call of this function, so the count must start again for the
    // average below to hold.
    scene.solver.injected = 0;
    for (auto _ : state) {
        // Taken before the time advances, so each step spans the 160 ticks just passed: 0 to 160
        // first, then 160 to 320.
        scene.sim->previousStepTime = t;
        t += 160;
        for (INode* box : scene.obstacles)
            scene.sim->ProceedObstacle(t, box, box->GetObjectRef());
        scene.sim->ProceedParticleSource(t, scene.particleNode, scene.particles);
    }
    benchmark::DoNotOptimize(scene.solver.injected);
    state.SetItemsProcessed(state.iterations() * kParticles);
    // Total divided by steps, so the figure does not depend on how many iterations the library
    // chose.
    state.counters["injections"] = benchmark::Counter(double(scene.solver.injected) / double(state.iterations()));
    state.counters["load"] = LoadAverage();
}
BENCHMARK(SceneInteractionStep)->Unit(benchmark::kMillisecond);

}  // namespace
