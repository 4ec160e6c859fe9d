#pragma once

#include "foundation/IntPoint.h"
#include "foundation/MTJobs.h"
#include "foundation/Transform.h"

class VolumeShader;

// Cells per axis of a grid reduced by the per-axis factor f: ceil(n / f),
// in single precision.
IntPoint ReducedGridSize(const IntPoint& gridSize, float factor);

// The shader's cell coordinates to its gizmo space at frame start, through
// world space: the gizmoTM the light passes hand to CellEmission.
GlimraUtils::Transform CellsToGizmo(const VolumeShader& shader);

// Splats the emission of every cell (VolumeShader::CellEmission) trilinearly
// into a reduced RGB grid. Driven like any pool:
//
//   job.Start(-1); job.Split(cellCount); job.Run(0, progressOrNull);
//
// The body ignores its Split range: each job owns a contiguous band of
// reduced z planes and alone writes them, reading the full planes that
// splat into the band (one chunk of full planes per band border is read by
// both neighbours). Every reduced cell therefore receives its contributions
// in increasing cell order whatever the thread count, so the grid is the
// same bit for bit on one thread or many, and no addition can be lost.
// Job 0 reports the cells it has read as progress, row by row; a job stops
// at its abort flag, leaving the grid partly filled.
class MTDownsampleEmissive : public MTJobs {
public:
    using MTJobs::Run;
    void Run(Job& job) override;
    // The grid does not depend on the job count: Start(-1) starts no more
    // jobs than the processors the caller may run on.
    int NumThreads() override;

    VolumeShader* shader = nullptr;
    // reducedSize cells of RGB float triples, x fastest; zero-filled, owned
    // and freed by the caller.
    float* target = nullptr;
    const int* gridSize = nullptr;   // the shader's three cell counts
    GlimraUtils::Transform gizmoTM;  // cell coordinates to gizmo space; read only with a gizmo
    IntPoint reducedSize{0, 0, 0};
    float invFactor = 1.0f;  // 1 / f
    float weight = 1.0f;     // 1 / ratio, ratio = full cells per reduced cell
};
