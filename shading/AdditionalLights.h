#pragma once

#include "foundation/IntPoint.h"
#include "foundation/MTJobs.h"
#include "foundation/Transform.h"
#include "foundation/iArray.h"
#include "shading/VolumeShader.h"

// The values of "al_placing", the placement of CalcAdditionalLights.
enum LightPlacement : int {
    kSimplePlacement = 0,  // around the centroid of the emission
    kInsidePlacement = 1,  // greedily at the brightest half cells
    kGridPlacement = 2     // one light per bright cell of the reduced grid
};

// The lights ordered brightest first by Sort: a light goes behind another
// whose r + g + b is larger.
class LightSort : public iArray<VolumeShader::ALight> {
public:
    LightSort() : iArray<VolumeShader::ALight>(0, 4) {}

    static bool Less(const VolumeShader::ALight* a, const VolumeShader::ALight* b)
    {
        return a->color.r + a->color.g + a->color.b < b->color.r + b->color.g + b->color.b;
    }
    bool Compare(const VolumeShader::ALight* a, const VolumeShader::ALight* b) const override { return Less(a, b); }
};

// Turns every reduced cell brighter than the threshold into a light. Job k
// takes the cells k, k + threadCount, ... and appends to perThread[k]
// alone, so no lock is taken; the caller merges the arrays in job order.
class MTGatherLights : public MTJobs {
public:
    using MTJobs::Run;
    void Run(Job& job) override;

    float lightSize = 0.0f;
    float factor = 1.0f;     // full cells per reduced cell along an axis
    float threshold = 0.0f;  // a light needs r + g + b above it
    GlimraUtils::Transform gridTM;  // full-grid cell coordinates to world
    const float* target = nullptr;  // the reduced RGB grid
    IntPoint reducedSize{0, 0, 0};
    iArray<VolumeShader::ALight>* perThread = nullptr;  // threadCount arrays
};

template <typename T>
class iBuffer;

// The two halves of CalcAdditionalLights, each 1 when the user cancelled.
// Simple and inside placement fill exactly lightCount lights.
int PlaceLightsAroundEmission(VolumeShader& shader, int lightCount, iBuffer<VolumeShader::ALight>& lights,
                              LightPlacement placement);
int PlaceLightsOnReducedGrid(VolumeShader& shader, int lightCount, iBuffer<VolumeShader::ALight>& lights,
                             int sortAndCap);

// The mean length of the cell-to-world axes: one cell in world units.
float MeanCellSize(const GlimraUtils::Transform& cellsToWorld);
