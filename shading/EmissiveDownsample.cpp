#include "shading/EmissiveDownsample.h"

#include <cmath>
#include <cstdint>

#include "foundation/ThreadManager.h"
#include "shading/VolumeShader.h"

using GlimraUtils::Color;

IntPoint ReducedGridSize(const IntPoint& gridSize, float factor)
{
    return IntPoint(int(std::ceil(float(gridSize.x) / factor)), int(std::ceil(float(gridSize.y) / factor)),
                    int(std::ceil(float(gridSize.z) / factor)));
}

GlimraUtils::Transform CellsToGizmo(const VolumeShader& shader)
{
    GlimraUtils::Transform cellsToWorld;
    shader.GetTransform(0.0f, cellsToWorld, 1);
    const GlimraUtils::Transform& worldToGizmo = shader.gizmoTm[0];
    return worldToGizmo * cellsToWorld;
}

namespace {

// The job's inputs, copied out of the pool: job 0 writes the progress
// counter beside them, and every other job would then miss its cache on
// each read.
struct Splat {
    const VolumeShader& shader;
    float* target;
    GlimraUtils::Transform gizmoTM;
    int size[3];
    float invFactor;
    float weight;
    int firstPlane, endPlane;  // the job's band of reduced planes

    // Adds the cell's share to the corners of its reduced cell that lie in
    // the band; corners outside the reduced grid are dropped without
    // renormalising the others.
    void Cell(const IntPoint& cell, int cellIndex) const
    {
        const Color c = shader.CellEmission(cellIndex, cell, gizmoTM);
        if (c.r + c.g + c.b == 0.0f)
            return;
        const float u[3] = {float(cell.x) * invFactor, float(cell.y) * invFactor, float(cell.z) * invFactor};
        const int base[3] = {int(u[0]), int(u[1]), int(u[2])};
        const float frac[3] = {u[0] - float(base[0]), u[1] - float(base[1]), u[2] - float(base[2])};
        for (int j = 0; j < 8; ++j) {
            int corner[3];
            float w = 1.0f;
            bool inside = true;
            for (int k = 0; k < 3; ++k) {
                const int bit = (j >> k) & 1;
                corner[k] = base[k] + bit;
                w *= bit ? frac[k] : 1.0f - frac[k];
                inside = inside && corner[k] >= 0 && corner[k] < size[k];
            }
            if (!inside || corner[2] < firstPlane || corner[2] >= endPlane)
                continue;
            float* out = target + 3 * (corner[0] + int64_t(size[0]) * (corner[1] + int64_t(size[1]) * corner[2]));
            out[0] += c.r * weight * w;
            out[1] += c.g * weight * w;
            out[2] += c.b * weight * w;
        }
    }
};

}  // namespace

int MTDownsampleEmissive::NumThreads()
{
    return GetCallerProcessorCount();
}

void MTDownsampleEmissive::Run(Job& job)
{
    if (threadCount < 1)
        return;
    const int planes = reducedSize.z;
    const Splat splat{*shader,
                      target,
                      gizmoTM,
                      {reducedSize.x, reducedSize.y, reducedSize.z},
                      invFactor,
                      weight,
                      int(int64_t(planes) * job.index / threadCount),
                      int(int64_t(planes) * (job.index + 1) / threadCount)};
    if (splat.firstPlane >= splat.endPlane)
        return;
    const int nx = gridSize[0], ny = gridSize[1], nz = gridSize[2];
    int32_t done = 0;
    for (int z = 0; z < nz; ++z) {
        // A full plane splats into its reduced plane and the one above.
        const int plane = int(float(z) * splat.invFactor);
        if (plane + 1 < splat.firstPlane)
            continue;
        if (plane >= splat.endPlane)
            break;
        for (int y = 0; y < ny; ++y) {
            for (int x = 0; x < nx; ++x) {
                splat.Cell(IntPoint(x, y, z), x + nx * (y + ny * z));
                if (job.abort.load(std::memory_order_relaxed) != 0)
                    return;
            }
            done += nx;
            if (job.index == 0)
                progress.store(done, std::memory_order_relaxed);
        }
    }
}
