#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/IntPoint.h"
#include "solver/FluidCore.h"
#include "solver/AdvectionType.h"

// The cell-level work of one advection call on one simulation thread: the
// settings the kernels read, taken once per call, and the kernels of the four
// schemes (classic, slow moving, forward transfer, multi-pass).
//
// The gather schemes set and clear the trace-blocked mark of the cell they
// work on while other threads walk across that cell's neighbour word, so
// every access to a neighbour word during the advection is atomic (relaxed:
// the border bits it reads never change during the call).
class AdvectionKernels {
public:
    using CELL = CFluidCore::CELL;

    explicit AdvectionKernels(CFluidCore& core);

    // How many slices from its cell a forward trace and splat reach.
    int ForwardReach() const { return stepBudget / 2 + 2; }

    // Resets the cell's accumulators before the gather or splat pass.
    void PrepareAdvection(int cell);
    // The classic gather (types 0 and 1) into the cell's second set and
    // second channel entries.
    void AdvectClassic(int cell, float span);
    // Traces the cell forward and splats its content around the end point.
    void AdvectForward(int cell, float span);
    // Pass 0, 1 or 2 of the multi-pass scheme.
    void AdvectMultiPass(int cell, float span, int pass);
    // The forward transfer on many threads, in two passes: TraceForward keeps
    // where the cell's path ends and widens its row's slices to those the
    // cell adds into; SplatForward then adds the cell's content into the
    // receivers in [first, end) alone.
    void TraceForward(int cell, float span, CFluidCore::PathEnd* ends, CFluidCore::RowSlices& slices);
    void SplatForward(int cell, float span, const CFluidCore::PathEnd* ends, int first, int end);
    // Moves the cell's result into the state (full step only).
    void CommitAdvection(int cell);

    // Follows the first-set velocity from source for span seconds (negative:
    // backward) in half-cell steps; returns the base cell of the end point
    // and leaves its fractions in f, which the caller zeroes before.
    int Trace(int source, float f[3], float span);
    // Adds the source's content, trilinearly weighted, to the corners of the
    // point base + f that lie among the receivers.
    void Splat(int source, int base, const float f[3]);

    // The neighbour rule, reading the neighbour word atomically.
    int Neighbour(int cell, int side) const;
    // Corner k (bit 0: +x, bit 1: +y, bit 2: +z) of base.
    int Corner(int base, int k) const;
    // The eight corners of base.
    void CornerCells(int base, int corner[8]) const;
    // The eight corners of base and their trilinear weights at f.
    void Corners(int base, const float f[3], int corner[8], float weight[8]) const;

    static uint16_t NeighbourWord(const CELL& c)
    {
        return std::atomic_ref<uint16_t>(const_cast<uint16_t&>(c.neighbours)).load(std::memory_order_relaxed);
    }
    static void SetNeighbourBits(CELL& c, uint16_t bits)
    {
        std::atomic_ref<uint16_t>(c.neighbours).fetch_or(bits, std::memory_order_relaxed);
    }
    static void ClearNeighbourBits(CELL& c, uint16_t bits)
    {
        if ((NeighbourWord(c) & bits) != 0)
            std::atomic_ref<uint16_t>(c.neighbours).fetch_and(uint16_t(~bits), std::memory_order_relaxed);
    }

private:
    static bool Frozen(const CELL& c) { return (c.solid & CELL::kFrozen) != 0; }
    // Takes no part in a gather: solid and not frozen.
    static bool Excluded(const CELL& c) { return c.IsSolid() && !Frozen(c); }

    void CopyFirstToSecond(int cell);
    bool MayReceive(int source, int base) const;
    bool ResolveAxes(int& cell, float f[3], bool mayLeave, bool mayEnterSolid) const;
    void InterpolateVelocity(int base, const float f[3], float v[3]) const;
    void StoreOffset(int source, int result, const float f[3]);
    bool IsolatedDrop(int cell, float own, float o, float E, float secondT);
    void AddContainerMotion(int cell, int base, const float f[3]);

    // Where pass 0's trace of a cell ended.
    struct Departure {
        int32_t base;
        float f[3];
    };
    void SaveDeparture(int cell, int base, const float f[3]);
    int SavedDeparture(int cell, float f[3]) const;

    struct Candidates;
    bool SelectCandidates(int base, const float f[3], bool blocked, Candidates& out) const;
    bool ExactCorner(int base, const float f[3], int nearest, Candidates& out) const;
    void WeighCandidates(Candidates& k) const;
    void GatherPass0(int cell, const Candidates& k);
    void ErrorPass1(int cell, const Candidates& k);
    void CorrectPass2(int cell, const Candidates& k);
    void ZeroErrors(int cell);

    CFluidCore& core;
    CELL* cells;
    IntPoint size;
    int32_t strides[3];
    int32_t wrapMask;
    int type;
    bool liquid;
    bool keepsPressure;
    float density;
    bool textureReset;
    bool smokeWeightedColour;
    bool containerMotion;
    bool fullStep;
    int stepBudget;
    // Accumulated departure offsets (type 1) and the multi-pass error
    // records; null when absent.
    float* offsets;
    float* errors;
    // Pass 0's end points, behind the error records; null without them or
    // when the offsets of type 1 would start the traces.
    Departure* departures;
    // The channels whose arrays exist in both sets, and their arrays.
    int channelCount = 0;
    int channelIds[CFluidCore::kChannelSlots];
    float* first[CFluidCore::kChannelSlots];
    float* second[CFluidCore::kChannelSlots];
    float* channelErrors[CFluidCore::kChannelSlots];
    const float* smoke;
    // The cells [first, end) that a splat adds into; every cell but in
    // SplatForward.
    int32_t receivers[2] = {0, INT32_MAX};
};

// Whether channel c is one of the colour (texture-coordinate) channels 7, 8, 9.
inline bool IsColourChannel(int c)
{
    return c >= 7 && c <= 9;
}
