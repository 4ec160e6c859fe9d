#pragma once

#include "foundation/IntPoint.h"
#include "foundation/MTJobs.h"
#include "foundation/Transform.h"

class VolumeShader;

// Adds the natural-log transmittance of every full cell that counts as
// opaque, times `weight`, trilinearly into a reduced grid of floats.
// Driven like MTDownsampleEmissive (Start, Split, Run) and banded the same
// way: each job owns a band of reduced z planes and alone writes it, so no
// addition is lost and every reduced cell sums in cell order on any thread
// count. Job 0 reports the full cells it has read.
class MTDownsampleTransparency : public MTJobs {
public:
    using MTJobs::Run;
    void Run(Job& job) override;

    const VolumeShader* shader = nullptr;
    float* target = nullptr;  // one float per reduced cell, zero-filled by the caller
    const int* gridSize = nullptr;
    GlimraUtils::Transform gizmoTM;  // cell coordinates to gizmo space; read only with a gizmo
    IntPoint reducedSize{0, 0, 0};
    float invFactor = 1.0f;
    float weight = 1.0f;

private:
    float CellLogTransmittance(int cellIndex, const IntPoint& cell) const;
    void SplatCell(float w, const IntPoint& cell, int firstPlane, int endPlane);
};
