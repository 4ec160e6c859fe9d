#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Color.h"
#include "foundation/IntPoint.h"
#include "foundation/Transform.h"
#include "foundation/iArray.h"
#include "shading/selfillum/SelfIllumTables.h"

class MTCalcSelfIllumMap;
class VolumeShader;

// What the sweep of one self-illumination pass reads, built in two stages
// from the shader's frame: the reduced grid and its light sources, then the
// extinction grid with its box and run tables.
struct SelfIllumInput {
    // Reduces the shader's grid by `ratio` full cells per reduced cell
    // (storing selfIllumCell and selfIllumSize) and finds the reduced cells
    // whose emission exceeds selfIllumMinPower. False, with nothing stored,
    // when the ratio gives no grid of at most INT32_MAX cells.
    bool FindSources(VolumeShader& s, float ratio);
    // The extinction (log2 per reduced cell), active box and run tables.
    void BuildExtinction(VolumeShader& s);
    // FindSources and BuildExtinction, the extinction built on a thread of
    // its own beside the sources, which needs only the reduced grid, unless
    // the transparency is read from a map.
    bool FindSourcesAndExtinction(VolumeShader& s, float ratio);
    // Points the job at the sources, grids and tables, and the shader's map.
    void Fill(MTCalcSelfIllumMap& job, VolumeShader& s) const;

    float ratio = 1.0f;
    float factor = 1.0f;
    IntPoint size{0, 0, 0};
    int32_t cellCount = 0;
    GlimraUtils::Transform gizmoTM;
    iArray<IntPoint> sourceCells{0, 4};
    iArray<GlimraUtils::Color> sourceColors{0, 4};
    std::vector<float> extinction;
    ActiveBox box;
    RunTables runs;

private:
    bool ReduceGrid(VolumeShader& s, float ratio);
    void FindSourceCells(VolumeShader& s);
};

// The progress caption of a self-illumination pass with `sources` light
// sources.
std::string SelfIllumProgressText(int sources);
