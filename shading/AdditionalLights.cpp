/*
 * Turns the glow of a volume into a list of point lights. CalcAdditionalLights picks the
 * placement, and the grid placement runs two threaded passes in a fixed order. The first averages
 * the emission into a coarse RGB grid, and the second makes a light of each coarse cell above the
 * threshold. The per-job lists are then joined, sorted and capped on request, and copied to the
 * caller's buffer. The result is 1 for a cancelled run and 0 otherwise, so 0 also covers a volume
 * that is not ready or a lack of memory.
 */
#include "shading/AdditionalLights.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "foundation/Log.h"
#include "foundation/ProgressCallback.h"
#include "foundation/iBuffer.h"
#include "shading/EmissiveDownsample.h"

using GlimraUtils::Color;
using GlimraUtils::Transform;
using GlimraUtils::Vector;
using ALight = VolumeShader::ALight;

namespace {

// Relative to the edge of a reduced cell: with f = 2 and cells 0.5 world units wide a light gets
// the size 0.6404 * 2 * 0.5 = 0.6404.
constexpr float kLightSizePerReducedCell = 0.6404f;

bool Cancelled(GlimraUtils::ProgressCallback* progress) { return progress && progress->GetAbort() != 0; }

// Widening the first factor makes the whole product 64-bit; 2048 cells along each axis would
// already overflow an int.
int64_t CountOf(const IntPoint& size) { return int64_t(size.x) * size.y * size.z; }

// The reduced grid of pass 1, or null when cancelled or out of memory.
std::unique_ptr<float[]> DownsampleEmission(VolumeShader& shader, const IntPoint& reduced, float f, float ratio,
                                            GlimraUtils::ProgressCallback* progress)
{
    // Three floats per cell, all set to zero by the trailing parentheses. The nothrow form returns
    // null when memory runs out, so the shortage can be logged and handled.
    std::unique_ptr<float[]> target(new (std::nothrow) float[size_t(3 * CountOf(reduced))]());
    if (!target) {
        LogPrintf("VolumeShader::CalcAdditionalLights not enough memory for %d x %d x %d cells\n", reduced.x,
                  reduced.y, reduced.z);
        return nullptr;
    }
    MTDownsampleEmissive job;
    job.shader = &shader;
    job.target = target.get();
    job.gridSize = &shader.gridSize.x;
    job.gizmoTM = CellsToGizmo(shader);
    job.reducedSize = reduced;
    job.invFactor = 1.0f / f;
    // A reduced cell spans f cells along each axis and thus about ratio cells in all, so this
    // weight makes a mean of the sum. With ratio 8, f is 2 and each of the 2 * 2 * 2 cells counts
    // 1/8.
    job.weight = 1.0f / ratio;
    job.Start(-1);
    const int cells = int(shader.CellCount());
    job.Split(cells);
    if (progress)
        progress->SetTotal(cells / std::max(job.threadCount, 1));
    job.Run(0, progress);
    if (Cancelled(progress))
        return nullptr;
    return target;
}

// Pass 2: the per-job light arrays merged in job order.
bool GatherLights(VolumeShader& shader, const float* target, const IntPoint& reduced, float f, LightSort& merged,
                  GlimraUtils::ProgressCallback* progress)
{
    MTGatherLights job;
    shader.GetTransform(0.0f, job.gridTM, 1);
    job.lightSize = kLightSizePerReducedCell * f * MeanCellSize(job.gridTM);
    job.factor = f;
    job.threshold = shader.selfIllumMinPower;
    job.target = target;
    job.reducedSize = reduced;
    job.Start(-1);
    iArray<iArray<ALight>> perThread(0, 4);
    // The thread count is known only after Start, and the pointer is taken only once the array has
    // its final size.
    perThread.SetCount(job.threadCount);
    job.perThread = perThread.Data();
    const int cells = int(CountOf(reduced));
    job.Split(cells);
    // Job 0 reports the index of the cell it has reached, not how many it has done, so the total
    // is the full cell count.
    if (progress)
        progress->SetTotal(cells);
    job.Run(0, progress);
    if (Cancelled(progress))
        return false;
    // Two jobs give the cells in the order 0, 2, 4, ... and then 1, 3, 5, ..., so the unsorted
    // order depends on the thread count.
    for (int k = 0; k < job.threadCount; ++k)
        merged.AppendArray(perThread[k]);
    return true;
}

}  // namespace

float MeanCellSize(const Transform& cellsToWorld)
{
    const Vector* axis = cellsToWorld.matrix.axis;
    return (axis[0].Length() + axis[1].Length() + axis[2].Length()) / 3.0f;
}

int VolumeShader::CalcAdditionalLights(int lightCount, iBuffer<ALight>* lights, int sortAndCap, int placement)
{
    if (!Has(volumeReady) || lights == nullptr)
        return 0;
    if (placement == kGridPlacement)
        return PlaceLightsOnReducedGrid(*this, lightCount, *lights, sortAndCap);
    // The parameter offers three placements; anything else is simple.
    return PlaceLightsAroundEmission(*this, lightCount, *lights,
                                     placement == kInsidePlacement ? kInsidePlacement : kSimplePlacement);
}

int PlaceLightsOnReducedGrid(VolumeShader& shader, int lightCount, iBuffer<ALight>& lights, int sortAndCap)
{
    shader.SetProgressText("Calculating additional lights, pass 1");
    GlimraUtils::ProgressCallback* progress = shader.BeginProgress();
    const float ratio = shader.gridReductionFactor;
    const float f = std::cbrt(ratio);
    const IntPoint reduced = ReducedGridSize(shader.gridSize, f);
    shader.selfIllumCell = f;
    shader.selfIllumSize[0] = reduced.x;
    shader.selfIllumSize[1] = reduced.y;
    shader.selfIllumSize[2] = reduced.z;
    std::unique_ptr<float[]> target = DownsampleEmission(shader, reduced, f, ratio, progress);
    // A null grid means either a cancel or a lack of memory; the return value tells them apart,
    // and the caller's list is emptied in both cases.
    if (!target) {
        shader.EndProgress();
        lights.SetCount(0);
        return Cancelled(progress) ? 1 : 0;
    }
    shader.SetProgressText("Calculating additional lights, pass 2");
    shader.BeginProgress();
    LightSort merged;
    if (!GatherLights(shader, target.get(), reduced, f, merged, progress)) {
        shader.EndProgress();
        return 1;
    }
    // The lights hold their own colours by now, so the grid can go before the output buffer grows.
    target.reset();
    int n = merged.Count();
    // Sorting comes before the cut, so the brightest lights survive. Without sortAndCap,
    // lightCount is ignored and all lights are returned.
    if (sortAndCap != 0) {
        merged.Sort(0, 0, nullptr);
        n = std::min(n, lightCount);
    }
    lights.SetCount(n, false);
    for (int k = 0; k < n; ++k)
        lights[k] = merged[k];
    shader.EndProgress();
    return Cancelled(progress) ? 1 : 0;
}

// Reads its inputs once: job 0 writes the progress counter beside them.
void MTGatherLights::Run(Job& job)
{
    const IntPoint size = reducedSize;
    const int64_t cells = CountOf(size);
    const int64_t plane = int64_t(size.x) * size.y;
    const float* grid = target;
    const float f = factor, least = threshold, lightsSize = lightSize;
    const Transform toWorld = gridTM;
    const int step = threadCount;
    iArray<ALight>& out = perThread[job.index];
    for (int64_t i = job.index; i < cells; i += step) {
        const float* c = grid + 3 * i;
        if (c[0] + c[1] + c[2] > least) {
            // Unpacks the index with x running fastest and scales back to full-grid cells. In a 4
            // x 3 x 2 grid, i = 17 gives (1, 1, 1), which f = 2 turns into (2, 2, 2).
            const Vector cell(float(i % size.x) * f, float(i / size.x % size.y) * f, float(i / plane) * f);
            out.Append(ALight{Color(c[0], c[1], c[2]) * f, toWorld.PointTransform(cell), lightsSize});
        }
        // Checked after each cell, so a cancel leaves this list incomplete; GatherLights then
        // merges none of them.
        if (job.abort.load(std::memory_order_relaxed) != 0)
            return;
        if (job.index == 0)
            progress.store(int32_t(i), std::memory_order_relaxed);
    }
}
