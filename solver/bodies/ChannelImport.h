#pragma once

#include "foundation/IntPoint.h"
#include "foundation/MTJobs.h"
#include "solver/FluidCore.h"

// The channel import's job pool and its record: which kernel writes the
// grid from the source arrays, over grid cells or over source cells.
class FillChannelsMT : public MTJobs {
public:
    enum class Kernel {
        kResample,      // any sizes, per grid cell, velocity scaled by 1 / rx
        kExactCells,    // whole multiples, per grid cell, the texture tested per source cell
        kBySourceCell,  // one multiple on every axis, per source cell
    };

    // threads: the workers of the pool, -1 for one per processor.
    explicit FillChannelsMT(int threads = -1) : threads(threads) {}

    void Run(Job& job) override;
    using MTJobs::Run;

    // Runs the import on the pool's workers; returns when all are done.
    void Import(CFluidCore& core, int channelMask, float* const* arrays, const IntPoint& source);

    struct Sample;
    struct TextureFrame;

private:
    // One index of the range: a grid cell, or a source cell and its cube of
    // grid cells.
    void ImportCell(int index);
    // Every imported channel of one grid cell, sampled at s; frame (null for
    // the resampling kernel) is the texture test of the source cell.
    void ImportGridCell(int cell, const Sample& s, TextureFrame* frame, const float velocityScale[3]);
    // The octaves of curl noise added to the cell's vx and vy and to its
    // vz about to be stored.
    void AddTurbulence(int cell, const Sample& s, TextureFrame* frame, float& vz);

    int threads;
    CFluidCore* core = nullptr;
    int channelMask = 0;
    int octaves = 1;
    float ratio[3] = {};
    float* const* arrays = nullptr;
    IntPoint source{0, 0, 0};
    Kernel kernel = Kernel::kResample;
    bool turbulence = false;
};
