// Rays per second through Shade for a 128^3 smoke frame at 640 x 480, with
// emission, scattering and the light cache, on 1 and 8 threads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/Transform.h"
#include "shading/Illuminator.h"
#include "shading/MappingTable.h"
#include "shading/Shade.h"
#include "shading/VolumeShader.h"
#include "shading/tests/TestIlluminator.h"

using GlimraUtils::Color;
using GlimraUtils::Vector;

namespace {

// The plume's centre at 64, its radii and the ray window in RenderRows are literals fitted to a
// 128-cell edge, so they have to change together with this number.
constexpr int kCells = 128;
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// A turbulent-looking smoke plume: density and temperature from a few
// overlapping balls, emission through a table.
struct SmokeFrame {
    // Fills the arrays first and only then hands their addresses to the shader. The shader keeps
    // pointers into this object's vectors, so resizing one afterwards, or copying the frame, would
    // leave a shader pointing at the wrong storage.
    SmokeFrame()
    {
        const size_t n = size_t(kCells) * kCells * kCells;
        density.resize(n);
        heat.resize(n);
        for (int z = 0; z < kCells; ++z)
            for (int y = 0; y < kCells; ++y)
                for (int x = 0; x < kCells; ++x) {
                    const float dx = x - 64.0f, dy = y - 64.0f, dz = z - 64.0f;
                    const float r = std::sqrt(dx * dx + dy * dy + dz * dz);
                    // The product of sine and cosine lies between -1 and 1, so wobble stays
                    // between 0 and 1 and cannot turn the density negative.
                    const float wobble = 0.5f + 0.5f * std::sin(x * 0.21f) * std::cos(y * 0.17f + z * 0.13f);
                    // x varies fastest and z slowest: cell (1, 2, 3) lands at 1 + 128 * (2 + 128 *
                    // 3) = 49409.
                    const size_t i = x + size_t(kCells) * (y + size_t(kCells) * z);
                    // Smoke fades out at radius 60 and heat at 30, which leaves a hot core inside
                    // a cooler shell. At radius 15 the density factor is 0.75 and the heat 0.5.
                    density[i] = std::max(0.0f, 1.0f - r / 60.0f) * wobble;
                    heat[i] = std::max(0.0f, 1.0f - r / 30.0f);
                }
        table.resize(kMappingTableSize);
        for (int i = 0; i < kMappingTableSize; ++i)
            table[size_t(i)] = Color(2.0f * i / float(kMappingTableSize), float(i) * i / 4e7f, 0.05f);
        shader.InitVolume(IntPoint(kCells, kCells, kCells));
        // Has to follow InitVolume: the mask keeps the volumeReady bit as that call left it and
        // drops the other flags before the modes are added.
        shader.flags = (shader.flags & VolumeShader::volumeReady) | VolumeShader::volumetricMode |
                       VolumeShader::diffuseOn | VolumeShader::emissionOn | VolumeShader::lightCacheOn;
        shader.samplerMode = kLinearSampler;
        shader.smokeDensity = std::log(0.5f);
        shader.stepSize = 0.5f;
        shader.diffuseAverage = Color(0.6f, 0.6f, 0.65f);
        // The mask names the same two slots that receive data pointers below; keep the two in
        // step.
        shader.shadeChannels = SampleFlags::Slot(kTransparencySlot) | SampleFlags::Slot(kEmissionSlot);
        shader.channels.slot[kTransparencySlot] = density.data();
        shader.channels.slot[kEmissionSlot] = heat.data();
        shader.emissionTable = table.data();
        GlimraUtils::Transform identity;
        identity.MakeIdentity();
        shader.SetTransforms(identity, nullptr);
    }
    // Declared before the shader, so these vectors are destroyed after it and its pointers do not
    // outlive their data.
    std::vector<float> density, heat;
    std::vector<Color> table;
    VolumeShader shader;
};

// Draws every step-th row starting at first. With 8 threads, worker 3 takes rows 3, 11, 19 and so
// on, so the costly rows through the plume's middle are spread over the workers and no row is
// drawn twice. The workers share one shader, but each has its own illuminator.
void RenderRows(VolumeShader* shader, int first, int step)
{
    shadingtest::TestIlluminator illum(Color(0.8f, 0.8f, 0.9f));
    VolumeShader* list[] = {shader};
    for (int j = first; j < kHeight; j += step)
        for (int i = 0; i < kWidth; ++i) {
            const float x = -4.0f + 136.0f * (i + 0.5f) / kWidth;
            // The Shade call takes the 13 off again, so rays pass from y = 127.9 in the top row
            // down to 26.1 in the bottom one. Pixels are square: 136 / 640 and 102 / 480 are both
            // 0.2125 cells.
            const float y = 128.0f - 102.0f * (j + 0.5f) / kHeight + 13.0f;
            Color colour(0, 0, 0), alpha;
            Shade(Vector(x, y - 13.0f, -8.0f), Vector(x, y - 13.0f, 136.0f), &colour, alpha, &illum, 0.0f, list, 1);
            benchmark::DoNotOptimize(colour);
        }
}

void BM_ShadeFrame(benchmark::State& state)
{
    const int threads = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        // Building the grid is kept off the clock; starting the workers, rendering and joining
        // them are on it.
        auto frame = std::make_unique<SmokeFrame>();  // a cold light cache per frame
        state.ResumeTiming();
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back(RenderRows, &frame->shader, t, threads);
        // The workers hold a pointer into frame, so they must finish before it is destroyed at the
        // end of the loop body.
        for (std::thread& w : workers)
            w.join();
    }
    const double rays = double(kWidth) * kHeight * double(state.iterations());
    // kIsRate divides by the elapsed time: one frame is 307,200 rays, so a frame of 0.5 s reports
    // 614,400 rays per second.
    state.counters["rays/s"] = benchmark::Counter(rays, benchmark::Counter::kIsRate);
    // Each ray crosses the 128-cell depth of the grid.
    state.counters["cells/s"] = benchmark::Counter(rays * kCells, benchmark::Counter::kIsRate);
}

}  // namespace

// Real time is needed because the main thread mostly waits in join, and its CPU time would leave
// out the workers' effort.
BENCHMARK(BM_ShadeFrame)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
