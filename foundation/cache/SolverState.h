#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// The solver's running state: stored byte for byte as the parameter block of
// every cache frame and written back when a run resumes from one, so its
// layout is fixed at 392 bytes. Times are seconds.
struct SolverState {
    static constexpr int kPhaseCount = 20;

    // Cells per second, smoothed: after every cycle it moves half way
    // towards cells / cycle time.
    float speed;
    uint32_t reserved;
    // Start of the current step.
    double time;
    // Time of the next output frame boundary.
    double nextFrameTime;
    // Wall-clock time of each phase of the cycle, accumulated and of the
    // most recent cycle.
    double phaseTotal[kPhaseCount];
    double phaseLast[kPhaseCount];
    // Frame duration / step size.
    float stepsPerFrame;
    // Completed cycles; several stages seed their random numbers from it.
    int32_t cycle;
    double phaseTotalSum;
    // Clock readings at the last phase mark and at the last output frame.
    double lastPhaseClock;
    double lastFrameClock;
    // Wall-clock duration of the last output frame.
    double lastFrameDuration;
    // Simulation time of the last grid-transform update.
    double lastTransformTime;
};

static_assert(std::is_trivially_copyable_v<SolverState> && std::is_standard_layout_v<SolverState>,
              "the block is copied as bytes");
static_assert(sizeof(SolverState) == 392, "cache files store exactly 392 bytes");
// Offsets that cache files address on their own (tags 9, 10 and 11).
static_assert(offsetof(SolverState, time) == 8);
static_assert(offsetof(SolverState, nextFrameTime) == 16);
static_assert(offsetof(SolverState, phaseTotal) == 24);
static_assert(offsetof(SolverState, phaseLast) == 184);
static_assert(offsetof(SolverState, stepsPerFrame) == 344);
static_assert(offsetof(SolverState, cycle) == 348);
static_assert(offsetof(SolverState, phaseTotalSum) == 352);
static_assert(offsetof(SolverState, lastTransformTime) == 384);
