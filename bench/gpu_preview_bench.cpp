// The GPU preview's software pixel shading: a 64^3 grid rendered into
// 640 x 480 on 1 and 8 shading threads (interleaved in one run), the volume
// upload of a 128^3 grid, and one light sweep of a 128^3 grid.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "LoadAverage.h"
#include "platform/d3d9/SoftwareDevice.h"
#include "platform/win/gui/tests/PlainWindow.h"
#include "ui/preview/PreviewShaders.h"
#include "ui/preview/VolumeVis.h"

namespace {

// Times volume drawing that is shaded on the processor. Module registers the shaders and returns
// the handle they are looked up by, Prepare takes a VolumeVis through its whole set-up outside the
// timing, and each benchmark then repeats a single call on it. The shading thread count is set
// apart from the VolumeVis, so the benchmarks that change it put it back to 0 at their end.
HINSTANCE Module()
{
    static int module;
    // The comma expression makes the registration part of a static's initialiser, so it runs at
    // the first call only, though Prepare asks for the module in every benchmark.
    static const bool registered = (RegisterPreviewShaders(&module), true);
    (void)registered;
    return &module;
}

Matrix3 Scale(float s)
{
    Matrix3 m;
    for (int r = 0; r < 3; ++r) {
        Point3 row(0, 0, 0);
        (r == 0 ? row.x : r == 1 ? row.y : row.z) = s;
        m.SetRow(r, row);
    }
    return m;
}

// A lit, glowing grid of side cells, uploaded, seen in perspective.
void Prepare(VolumeVis& vis, int side, int width, int height)
{
    vis.Init(MakePlainWindow(width, height), kCameraShaderId, kLightShaderId, Module());
    vis.SetShading(0.5f, GlimraUtils::Color(0, 0, 0), 0.98f, 1, 2.2f);
    vis.SetEmission(true, false);
    vis.SetLight(Point3(0, 0, -2), {0.8f, 0.8f, 0.8f, 0}, false);
    std::vector<float> table(3 * 8000, 0.5f), opacity(8000, -0.05f);
    vis.UploadLookupTables(table.data(), opacity.data(), 8000);
    const size_t cells = size_t(side) * side * side;
    std::vector<float> first(cells), second(cells);
    // 97 and 89 share no factor, so a pair of values comes back only after 97 * 89 = 8633 cells;
    // both stay in [0, 1).
    for (size_t i = 0; i < cells; ++i) {
        first[i] = float(i % 97) / 97.0f;
        second[i] = float(i % 89) / 89.0f;
    }
    vis.UploadVolume(first.data(), second.data(), IntPoint(side, side, side));
    vis.SetWorldMatrix(Scale(float(side)));
    const float f = 1.0f / std::tan(0.5f), aspect = float(width) / float(height), zn = 1, zf = 1000, q = zf / (zf - zn);
    const Point3 eye(side * 0.5f, side * 0.4f, side * 2.4f);
    // Laid out for row vectors, with the eye's offset folded in: w = eye.z - z, the distance along
    // -z, and depth is q * (w - zn) / w, which is 0 at w = 1 and 1 at w = 1000.
    const float projection[16] = {
        f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, -q, -1, -eye.x * f / aspect, -eye.y * f, eye.z * q - q * zn, eye.z};
    Matrix3 camera;
    camera.SetTrans(eye);
    vis.SetCamera(projection, camera, true);
}

void BM_Render64At640x480(benchmark::State& state)
{
    d3d9sw::SetShadingThreads(int(state.range(0)));
    VolumeVis vis;
    Prepare(vis, 64, 640, 480);
    vis.Render(true);  // the light volume is swept once, before the timing
    for (auto _ : state)
        vis.Render(true);
    state.counters["load"] = LoadAverage();
    d3d9sw::SetShadingThreads(0);
}
BENCHMARK(BM_Render64At640x480)->Arg(1)->Arg(8)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Upload128(benchmark::State& state)
{
    VolumeVis vis;
    // The set-up grid and window are small because neither is timed; each timed upload takes 128^3
    // * 2 * 4 = 16,777,216 bytes.
    Prepare(vis, 8, 16, 16);
    const int side = 128;
    const size_t cells = size_t(side) * side * side;
    std::vector<float> first(cells, 0.25f), second(cells, 0.5f);
    for (auto _ : state)
        benchmark::DoNotOptimize(vis.UploadVolume(first.data(), second.data(), IntPoint(side, side, side)));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(cells) * 2 * int64_t(sizeof(float)));
    state.counters["load"] = LoadAverage();
}
BENCHMARK(BM_Upload128)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LightSweep128(benchmark::State& state)
{
    d3d9sw::SetShadingThreads(8);
    VolumeVis vis;
    // A 16 x 16 window is enough, since the loop calls the sweep directly and draws no frame.
    Prepare(vis, 128, 16, 16);
    for (auto _ : state)
        vis.ComputeLightVolume();
    state.counters["load"] = LoadAverage();
    d3d9sw::SetShadingThreads(0);
}
BENCHMARK(BM_LightSweep128)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
