#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "foundation/Color.h"
#include "foundation/IntPoint.h"
#include "foundation/MTJobs.h"

namespace GlimraUtils {
class ProgressCallback;
}
class VolumeShader;
struct SweepWorkspace;

// The sweep's job object: everything the propagation of the light sources
// reads, and the map it fills. The caller fills the fields and calls Sweep;
// the object owns no buffer it points to.
class MTCalcSelfIllumMap : public MTJobs {
public:
    using MTJobs::Run;

    // Propagates every source over `workers` threads (-1: one per
    // processor), polling `progress` when given. The light of each worker
    // goes into a map of its own; after the pass the maps are added into
    // `light` in worker order, so a given worker count always gives the
    // same map. Returns kSwept, kCancelled (sources left out, `light`
    // untouched) or kOutOfMemory (a worker could not get its arrays;
    // `light` untouched).
    enum SweepResult { kSwept, kCancelled, kOutOfMemory };
    SweepResult Sweep(int workers, GlimraUtils::ProgressCallback* progress);

    void Run(Job& job) override;
    Job* NewJob() override;

    int32_t cellCount = 0;
    IntPoint size{0, 0, 0};
    int32_t sliceCells = 0;                // nx * ny, derived by Sweep
    const VolumeShader* shader = nullptr;  // its stopTransparency is the light threshold
    int32_t lower[3] = {0, 0, 0};          // the active box, inclusive
    int32_t upper[3] = {-1, -1, -1};
    const IntPoint* sourceCells = nullptr;
    const GlimraUtils::Color* sourceColors = nullptr;
    int32_t sourceCount = 0;
    // The sum of every source's colour channels, derived by Sweep.
    float sourcePower = 0.0f;
    // log2 of the transmittance across one reduced cell, <= 0, grid layout.
    const float* extinction = nullptr;
    // Six uint16 tables (directions -x, -y, -z, +x, +y, +z): low 12 bits the
    // empty run from the cell on in the direction of travel, high 4 bits the
    // quadrant marks.
    const uint16_t* const* runTables = nullptr;
    GlimraUtils::Color* light = nullptr;  // cellCount colours, added into
    bool colorTableMode = false;
    int32_t step[3] = {1, 0, 0};  // grid index step per axis, derived by Sweep
    GlimraUtils::Color colorTable[100];
    GlimraUtils::Color colorSlopes[100];
    // Cells the rows of the last Sweep visited, all workers together.
    int64_t cellsWalked = 0;

private:
    class SweepJob;
    enum Pass { kPropagatePass, kAddPass };
    void Propagate(SweepWorkspace& ws, const Job& job);
    void AddWorkerMaps();
    void AddWorkerMapsInto(int32_t firstCell, int32_t endCell);

    std::vector<const GlimraUtils::Color*> workerMaps;  // by worker index, during the add pass

    std::atomic<bool> outOfMemory{false};
};
