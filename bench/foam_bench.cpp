// Rays through the foam shader in its surface and point modes, and its size
// optimisation on one and eight workers.

#include <atomic>
#include <thread>

#include <benchmark/benchmark.h>

#include "bench/LoadAverage.h"
#include "foundation/Random.h"
#include "platform/glimra/PointLight.h"
#include "platform/glimra/sdk/GlimraCore.h"
#include "platform/glimra/sdk/RenderChannels.h"
#include "platform/glimra/sdk/RenderSettings.h"
#include "platform/glimra/sdk/Scene.h"
#include "render/foam/FoamShader.h"
#include "render/foam/SizeOptimizer.h"

using GlimraUtils::Color;
using GlimraUtils::DVector;
using GlimraUtils::Vector;

namespace {

// The foam shader with its lock made concrete, so that the benchmarks can build it, fill it and
// march through it directly.
class BenchFoam : public FoamShader<CGlimraBridge::Bridge> {
public:
    void SpinLock(std::atomic<uint32_t>* word) override
    {
        // A failed exchange writes the value it saw into expected. Without the reset to 0, the
        // next try would compare 1 with 1 and succeed while another thread still holds the lock.
        // The yield lets that holder run when threads outnumber cores.
        uint32_t expected = 0;
        while (!word->compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
            expected = 0;
            std::this_thread::yield();
        }
    }
};

constexpr float kSide = 20.0f;

void FillParticles(BenchFoam& foam, int n)
{
    // The fixed seed gives the same cloud for the same n, so runs with equal counts work on equal
    // input.
    uint32_t s = 12345;
    for (int i = 0; i < n; ++i) {
        foam::PRT p{};
        p.position = Vector(float(RandomUniform(s)) * kSide, float(RandomUniform(s)) * kSide,
                            float(RandomUniform(s)) * kSide);
        p.radius = 0.05f + 0.1f * float(RandomUniform(s));
        // The squared radius is stored beside the radius, so a change to one must be made to the
        // other.
        p.radiusSquared = p.radius * p.radius;
        p.weight = p.radius;
        foam.particles.Append(p);
    }
}

// A one-thread render set-up around one foam. The core is constructed from scene, settings and
// channels, so those members must stay declared before it.
struct RayBench {
    explicit RayBench(foam::RenderMode mode, int n, bool cache)
    {
        // Flags, mode and particles are all in place before BuildTree runs.
        if (!cache)
            foam.flags &= ~uint32_t(VolumeShader::lightCacheOn);
        foam.settings.mode = mode;
        FillParticles(foam, n);
        if (mode == foam::RenderMode::Point) {
            // Point mode moves the cloud into points, keeping position and radius only. The
            // particles are freed after the copy, which reads them, and before the tree is built.
            for (int i = 0; i < n; ++i)
                foam.points.Append(foam::PointPRT{foam.particles[i].position, foam.particles[i].radius});
            foam.particles.Free();
        }
        foam.BuildTree();
        scene.lights.push_back(&light);
        scene.camera.Aim(DVector(kSide / 2, kSide / 2, -30), Vector(kSide / 2, kSide / 2, kSide / 2), GlimraUtils::Vector(0, 1, 0), 45.0f);
        // The render must begin before thread 0's data is asked for; the context then ties that
        // data to the core for every ray.
        core.BeginRender(1);
        context.init(core.getThreadData(0), &core);
        context.rayTypeBits = GlimraUtils::RayType::kCamera;
    }

    // Marches one ray to its end; the segments found.
    int Trace(uint32_t& s)
    {
        // The ray starts at z = -1, one unit before the cube, and runs along +z for 40 units, well
        // past the far side at z = 20.
        GlimraUtils::RSRay r;
        r.Init(DVector(RandomUniform(s) * kSide, RandomUniform(s) * kSide, -1.0), Vector(0, 0, 1), 0.0, 40.0);
        CGlimraBridge::RayRecord record;
        record.march.Set(r, &foam);
        record.march.flags |= CGlimraBridge::RayData::kColorWanted;
        record.illum.context = &context;
        record.illum.SetupFlags();
        int segments = 0;
        // first is 1 on the opening call and 0 on those that continue the march. A call that
        // reports the end is not counted, and 64 segments is the cap.
        for (int first = 1; segments < 64; first = 0) {
            if (!foam.MarchShade(record.march, &record.illum, 0.0f, first) ||
                record.march.Has(CGlimraBridge::RayData::kEndReached))
                break;
            ++segments;
        }
        return segments;
    }

    BenchFoam foam;
    GlimraUtils::Scene scene;
    GlimraUtils::RenderSettings settings;
    GlimraUtils::RenderChannels channels;
    GlimraUtils::GlimraCore core{scene, settings, channels};
    GlimraUtils::PointLight light{DVector(10, 40, 10), Color(1, 1, 1), 1000.0f};
    GlimraUtils::GlimraContext context;
};

void Rays(benchmark::State& state, foam::RenderMode mode, int n, bool cache)
{
    // The scene and its tree are built before the timed loop. s carries on from ray to ray, so
    // each iteration traces a new position.
    RayBench b(mode, n, cache);
    uint32_t s = 7;
    int64_t segments = 0;
    for (auto _ : state)
        segments += b.Trace(s);
    state.SetItemsProcessed(state.iterations());
    state.counters["segments/ray"] = double(segments) / double(state.iterations());
    state.counters["load"] = LoadAverage();
}

void Optimize(benchmark::State& state)
{
    const int threads = int(state.range(0));
    foam::SizeOptimizer pool(threads);
    BenchFoam source;
    FillParticles(source, 100000);
    for (auto _ : state) {
        // Optimize works on the particles it is given, so each round starts from the source's
        // again, with that set-up kept out of the time.
        state.PauseTiming();
        BenchFoam foam;
        foam.particles = source.particles;
        state.ResumeTiming();
        pool.Optimize(foam.particles, nullptr, foam);
    }
    state.counters["load"] = LoadAverage();
}

}  // namespace

BENCHMARK_CAPTURE(Rays, bubbles, foam::RenderMode::Bubbles, 100000, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Rays, cellular, foam::RenderMode::Cellular, 100000, true)->Unit(benchmark::kMicrosecond);
// These two runs differ in the light cache alone, so their gap is the cache's effect.
BENCHMARK_CAPTURE(Rays, points_cached, foam::RenderMode::Point, 1000000, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Rays, points_uncached, foam::RenderMode::Point, 1000000, false)->Unit(benchmark::kMicrosecond);
// The counts alternate and each runs twice; a difference between two equal counts shows drift in
// the machine, not in the code.
BENCHMARK(Optimize)->Arg(1)->Arg(8)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
