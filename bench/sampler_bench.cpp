// The channel samplers are the renderer's innermost loop. Samples per second
// on a dense 128^3 field with all eight slots requested, for the shader's
// box, trilinear and quadratic samplers, beside OpenVDB's point, box
// (trilinear) and quadratic samplers reading the same eight fields through
// one accessor each; and the cost of a light-cache lookup once the cache is
// warm. Every benchmark runs on 1 and 8 threads over the same points, taken
// along rays as a march takes them.

#include <benchmark/benchmark.h>

#include <openvdb/openvdb.h>
#include <openvdb/tools/Interpolation.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "shading/Illuminator.h"
#include "shading/VolumeShader.h"

using GlimraUtils::Color;
using GlimraUtils::Vector;

namespace {

constexpr int kSize = 128;
constexpr int kSlots = 8;
constexpr int kPoints = 1 << 16;

class ConstantLight final : public VolumeShader::Illuminator {
public:
    void Illuminate(Color& out, const Vector&, const Color& diffuse, Vector*) override { out = diffuse * 0.8f; }
    int Depth() override { return 0; }
    float Random() override { return 0.5f; }
    void SetShader(VolumeShader* s) override { shader = s; }
};

// Eight smooth fields, one shader over them, the same fields as OpenVDB
// grids, and random points inside the grid; built once for every benchmark.
struct Scene {
    std::vector<float> fields[kSlots];
    VolumeShader shader;
    VolumeShader lit;  // its light cache is filled before the lookups are timed
    std::vector<openvdb::FloatGrid::Ptr> grids;
    std::vector<Vector> points;

    Scene()
    {
        openvdb::initialize();
        const size_t cells = size_t(kSize) * kSize * kSize;
        const IntPoint size(kSize, kSize, kSize);
        shader.InitVolume(size);
        lit.InitVolume(size);
        for (int k = 0; k < kSlots; ++k) {
            fields[k].resize(cells);
            openvdb::FloatGrid::Ptr grid = openvdb::FloatGrid::create(0.0f);
            auto acc = grid->getAccessor();
            for (int z = 0; z < kSize; ++z)
                for (int y = 0; y < kSize; ++y)
                    for (int x = 0; x < kSize; ++x) {
                        const float v = 1.0f + std::sin(0.05f * x * (k + 1)) * std::cos(0.07f * y) + 0.01f * z;
                        fields[k][x + size_t(kSize) * (y + size_t(kSize) * z)] = v;
                        acc.setValue(openvdb::Coord(x, y, z), v);
                    }
            grids.push_back(grid);
            shader.channels.slot[k] = fields[k].data();
        }
        MarchPoints();
        ConstantLight light;
        for (const Vector& p : points)
            lit.SampleLightCache(p, light);
    }

    // The order a renderer asks in: rays from random points in random
    // directions, half a cell per step, folded back into the grid.
    void MarchPoints()
    {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> u(0.0f, float(kSize - 1));
        std::normal_distribution<float> n(0.0f, 1.0f);
        const int steps = 256;
        for (int ray = 0; ray < kPoints / steps; ++ray) {
            Vector p(u(rng), u(rng), u(rng)), d(n(rng), n(rng), n(rng));
            d = d * (0.5f / d.Length());
            for (int s = 0; s < steps; ++s, p += d)
                points.push_back(Fold(p));
        }
    }

    static Vector Fold(const Vector& p)
    {
        auto fold = [](float c) {
            const float period = 2.0f * (kSize - 1);
            c = std::fmod(std::fabs(c), period);
            return c > kSize - 1 ? period - c : c;
        };
        return Vector(fold(p.x), fold(p.y), fold(p.z));
    }
};

Scene& TheScene()
{
    static Scene scene;
    return scene;
}

// Each thread takes its own stretch of the points.
size_t FirstPoint(const benchmark::State& state) { return size_t(state.thread_index()) * 7919 % kPoints; }

void BM_ShaderSample(benchmark::State& state)
{
    Scene& scene = TheScene();
    const int mode = int(state.range(0));
    size_t i = FirstPoint(state);
    SampleRecord r;
    for (auto _ : state) {
        scene.shader.Sample(scene.points[i], r, SampleFlags::kSlotMask, nullptr, 0.0f, mode);
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (kPoints - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ShaderSample)->ArgName("mode")->Arg(kBoxSampler)->Arg(kLinearSampler)->Arg(kSphericalSampler)
    ->Threads(1)->Threads(8)->UseRealTime();

template <class VdbSampler>
void BM_OpenVdbSample(benchmark::State& state)
{
    Scene& scene = TheScene();
    std::vector<openvdb::FloatGrid::ConstAccessor> accessors;
    for (const auto& grid : scene.grids)
        accessors.push_back(grid->getConstAccessor());
    size_t i = FirstPoint(state);
    float values[kSlots];
    for (auto _ : state) {
        const Vector& p = scene.points[i];
        const openvdb::Vec3R xyz(p.x, p.y, p.z);
        for (int k = 0; k < kSlots; ++k)
            values[k] = VdbSampler::sample(accessors[k], xyz);
        benchmark::DoNotOptimize(values);
        i = (i + 1) & (kPoints - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OpenVdbSample<openvdb::tools::PointSampler>)->Name("BM_OpenVdbPointSampler")
    ->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_OpenVdbSample<openvdb::tools::BoxSampler>)->Name("BM_OpenVdbBoxSampler")
    ->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_OpenVdbSample<openvdb::tools::QuadraticSampler>)->Name("BM_OpenVdbQuadraticSampler")
    ->Threads(1)->Threads(8)->UseRealTime();

// items_per_second: lookups of a filled cache, eight cells blended each.
void BM_LightCacheWarm(benchmark::State& state)
{
    Scene& scene = TheScene();
    ConstantLight light;
    size_t i = FirstPoint(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(scene.lit.SampleLightCache(scene.points[i], light));
        i = (i + 1) & (kPoints - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LightCacheWarm)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
