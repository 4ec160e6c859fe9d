// The displacement pass (surface driven) and the additional-lights pass
// (grid placement) on a 128^3 frame. The passes start one worker per
// processor; the threaded stages (the spectral smoothing, the emission
// downsample and the light gathering) are also timed on 1 and 8 workers
// through the same job classes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "foundation/iBuffer.h"
#include "shading/AdditionalLights.h"
#include "shading/DisplacementModes.h"
#include "shading/EmissiveDownsample.h"
#include "shading/MappingTable.h"
#include "shading/Spectrum.h"
#include "shading/VolumeShader.h"

using GlimraUtils::AColor;

using GlimraUtils::Color;
using GlimraUtils::Vector;

namespace {

constexpr int kCells = 128;
// Used both to build the surface field and as the shader's surfaceLevel; the two must agree, or
// the surface moves away from the waves.
constexpr float kSurfaceLevel = 1.0f;

// A wavy liquid surface across the grid and a noisy ball of fire above it.
struct Frame {
    Frame()
    {
        const size_t n = size_t(kCells) * kCells * kCells;
        surface.resize(n);
        emission.resize(n);
        for (int z = 0; z < kCells; ++z)
            for (int y = 0; y < kCells; ++y)
                for (int x = 0; x < kCells; ++x) {
                    // x runs fastest and z slowest. The size_t factors keep the product out of
                    // int.
                    const size_t i = x + size_t(kCells) * (y + size_t(kCells) * z);
                    const float height = 48.0f + 6.0f * std::sin(x * 0.11f) * std::cos(y * 0.07f);
                    // The field equals kSurfaceLevel at z = height and falls by 0.2 per cell
                    // upwards: with height 48 it is 2 at z = 43, 1 at z = 48 and 0 at z = 53.
                    surface[i] = kSurfaceLevel + 0.2f * (height - float(z));
                    const float dx = x - 64.0f, dy = y - 64.0f, dz = z - 84.0f;
                    const float r = std::sqrt(dx * dx + dy * dy + dz * dz);
                    const float flicker = 0.5f + 0.5f * std::sin(x * 0.3f) * std::cos(y * 0.23f + z * 0.19f);
                    // The fire fades to zero at radius 30. Its centre is at z = 84, so it reaches
                    // down to z = 54, the highest the waves can rise (48 + 6).
                    emission[i] = r < 30.0f ? flicker * (1.0f - r / 30.0f) : 0.0f;
                }
        table.resize(kMappingTableSize);
        for (int k = 0; k < kMappingTableSize; ++k)
            table[k] = Color(k / float(kMappingTableSize), k / 16000.0f, k / 40000.0f);
    }
    std::vector<float> surface, emission;
    std::vector<Color> table;
};

const Frame& TheFrame()
{
    // Built on the first call and kept until the process ends. The shaders hold pointers into its
    // vectors, so these must not be resized or freed while a shader is in use.
    static const Frame frame;
    return frame;
}

// A shader over the frame whose displacement maps return a constant amount.
class BenchShader : public VolumeShader {
public:
    BenchShader()
    {
        const Frame& f = TheFrame();
        flags = emissionOn | noAlphaEmission;
        InitVolume(IntPoint(kCells, kCells, kCells));
        GlimraUtils::Transform identity(1);
        SetTransforms(identity, nullptr);
        // The slots take addresses, not copies, so all shaders read the same arrays and making one
        // does not duplicate the fields.
        channels.slot[kSurfaceSlot] = f.surface.data();
        channels.slot[kEmissionSlot] = f.emission.data();
        emissionTable = f.table.data();
        surfaceLevel = kSurfaceLevel;
        samplerMode = kLinearSampler;
        displacement2D = kSurfaceDisplacement;
        gridReductionFactor = 8.0f;  // "gridreduct" 12.5
        selfIllumMinPower = 0.01f;
    }
    AColor SampleTexture(int, const Vector&, const Vector&) const override { return AColor(0.5f, 0.5f, 0.5f, 1.0f); }
};

void DisplacementPass(benchmark::State& state)
{
    const int map = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        // A new shader for each pass, so no displacement is carried over from the last one. Its
        // construction is outside the timing, but its destruction at the end of the body is
        // inside.
        auto shader = std::make_unique<BenchShader>();
        state.ResumeTiming();
        benchmark::DoNotOptimize(shader->CalcDisplacement(map, map == kRenderDisplacementMap, 1));
    }
}
BENCHMARK(DisplacementPass)->ArgName("map")->Arg(kFirstDisplacementMap)->Arg(kRenderDisplacementMap)
    ->Unit(benchmark::kMillisecond)->Iterations(3);

// Derives from a job class and overrides its thread count, so the same job code runs on a chosen
// number of workers. The override works only once the base is constructed: a call from the base's
// constructor would not reach it.
template <class Pool>
struct Workers : Pool {
    explicit Workers(int n) : count(n) {}
    int NumThreads() override { return count; }
    int count;
};

// One field of the pass's smoothing: forward, table filter, inverse.
void SpectralSmoothing(benchmark::State& state)
{
    Workers<CosSpectrum<3>> spectrum(int(state.range(0)));
    // A copy, because the inverse transform writes back into the field and the shared frame must
    // stay as it is. From the second pass on, the input is the smoothed result of the pass before.
    std::vector<float> field(TheFrame().surface);
    const int sizes[3] = {kCells, kCells, kCells};
    for (auto _ : state) {
        spectrum.ForwardTransform(field.data(), sizes, 1);
        spectrum.TableLowPass();
        spectrum.InverseTransform(field.data(), sizes, 1);
    }
}
BENCHMARK(SpectralSmoothing)->ArgName("threads")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3);

void AdditionalLightsPass(benchmark::State& state)
{
    BenchShader shader;
    iBuffer<VolumeShader::ALight> lights(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(shader.CalcAdditionalLights(64, &lights, 1, kGridPlacement));
    // Read after the loop, so it shows the list as the last pass left it.
    state.counters["lights"] = double(lights.Count());
}
BENCHMARK(AdditionalLightsPass)->Unit(benchmark::kMillisecond)->Iterations(5);

// The two job stages of grid placement on a given number of workers.
void LightsStages(benchmark::State& state)
{
    BenchShader shader;
    const int workers = int(state.range(0));
    // The reduction factor counts cells, so its cube root is the factor per axis: 8 gives 2.
    const float f = std::cbrt(shader.gridReductionFactor);
    const IntPoint reduced = ReducedGridSize(shader.gridSize, f);
    // Three floats for each reduced cell. size_t comes first so that the whole product is computed
    // in it.
    std::vector<float> target(size_t(3) * reduced.x * reduced.y * reduced.z);
    for (auto _ : state) {
        // Cleared in every pass so that no emission from the previous one remains in the target.
        std::fill(target.begin(), target.end(), 0.0f);
        Workers<MTDownsampleEmissive> down(workers);
        down.shader = &shader;
        down.target = target.data();
        // The job takes the address of x and reads the three sizes from there, so x, y and z must
        // lie next to each other.
        down.gridSize = &shader.gridSize.x;
        down.gizmoTM = CellsToGizmo(shader);
        down.reducedSize = reduced;
        // Positions scale per axis, by 1/2 here, while the weight below is per cell, 1/8: the
        // eight cells that share a reduced cell then add up to their mean.
        down.invFactor = 1.0f / f;
        down.weight = 1.0f / shader.gridReductionFactor;
        down.Start(-1);
        down.Split(int(shader.CellCount()));
        down.Run(0, nullptr);
        // Reads the target that the downsample has filled, so it must come after that job's Run.
        Workers<MTGatherLights> gather(workers);
        gather.factor = f;
        gather.threshold = shader.selfIllumMinPower;
        gather.gridTM = GlimraUtils::Transform(1);
        gather.target = target.data();
        gather.reducedSize = reduced;
        gather.Start(-1);
        iArray<iArray<VolumeShader::ALight>> perThread(0, 4);
        // threadCount is taken after Start, and the lists must exist before Run. A list per thread
        // lets the workers add lights without locking.
        perThread.SetCount(gather.threadCount);
        // The job keeps this address, so perThread must not be resized until Run is over.
        gather.perThread = perThread.Data();
        // This stage is split over the reduced cells, unlike the first, which is split over the
        // full grid.
        gather.Split(reduced.x * reduced.y * reduced.z);
        gather.Run(0, nullptr);
        LightSort merged;
        // Joins the threads' lists into one before sorting; both steps are part of the measured
        // time.
        for (int k = 0; k < gather.threadCount; ++k)
            merged.AppendArray(perThread[k]);
        merged.Sort(0, 0, nullptr);
        benchmark::DoNotOptimize(merged.Count());
    }
}
BENCHMARK(LightsStages)->ArgName("threads")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
