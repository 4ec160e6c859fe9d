// Rigid bodies: voxelising one dense triangle body, and the per-step
// processing of several moving bodies.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "solver/FluidCore.h"
#include "solver/tests/TestBodies.h"
#include "tools/SceneBody.h"

namespace {

using GlimraUtils::Vector;

// A scene body that counts the rays cast at it.
class CountingBody : public SceneBody {
public:
    int Intersect(const float origin[3], const float direction[3], float maxDistance, SourceSample& hit,
                  int* counters) override
    {
        ++rays;
        return SceneBody::Intersect(origin, direction, maxDistance, hit, counters);
    }
    int64_t rays = 0;
};

SceneBodySetup Sphere(float radius, int subdivisions, const Vector& at)
{
    SceneBodySetup setup;
    for (const bodytest::Tri& t : bodytest::Icosphere(Vector(0, 0, 0), radius, subdivisions))
        setup.triangles.Append(TriangleTree::Triangle{{t.v[0], t.v[1], t.v[2]}});
    setup.position = at;
    return setup;
}

// 20,480 triangles over a 64^3 grid, voxelised on every iteration.
void BM_VoxeliseDenseBody(benchmark::State& state)
{
    // Before the solver, which releases it when it goes.
    CountingBody body;
    CFluidCore core(nullptr);
    core.SetGridSize(64, 64, 64, 0);
    std::string error;
    if (!body.Init(Sphere(28.0f, 5, Vector(32.1f, 31.8f, 32.2f)), "sphere", error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    core.AddRigidBody(&body);
    for (auto _ : state) {
        core.UpdateRigidBody(&body, 1);
        core.ProcessRigidBodies();
    }
    state.counters["rays_per_s"] = benchmark::Counter(double(body.rays), benchmark::Counter::kIsRate);
    state.counters["triangles"] = 20480;
}
BENCHMARK(BM_VoxeliseDenseBody)->Unit(benchmark::kMillisecond);

// Ten bodies of 1,280 triangles moving through a 128^3 grid: one step's
// refresh and processing per iteration.
void BM_ProcessTenMovingBodies(benchmark::State& state)
{
    std::vector<std::unique_ptr<SceneBody>> bodies;
    CFluidCore core(nullptr);
    core.SetGridSize(128, 128, 128, 0);
    core.dt = 0.01f;
    for (int i = 0; i < 10; ++i) {
        SceneBodySetup setup = Sphere(8.0f, 3, Vector(20.0f + 9.0f * i, 30.0f + 7.0f * (i % 3), 64.0f));
        setup.velocity = Vector(5, 3, 1);
        setup.spin = Vector(0, 0, 45);
        auto body = std::make_unique<SceneBody>();
        std::string error;
        if (!body->Init(setup, "ball", error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        core.AddRigidBody(body.get());
        bodies.push_back(std::move(body));
    }
    double t = 0.0;
    for (auto _ : state) {
        t += core.dt;
        for (auto& body : bodies)
            core.UpdateRigidBody(body.get(), body->PlaceAt(t, Vector(0, 0, 0)) ? 1 : 0);
        core.ProcessRigidBodies();
    }
}
BENCHMARK(BM_ProcessTenMovingBodies)->Unit(benchmark::kMillisecond);

}  // namespace
