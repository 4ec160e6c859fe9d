#pragma once

#include <atomic>
#include <cstdint>

// One flag byte of the solver. The user-interface thread and the simulation
// threads change bits of the same byte (the host's Stop sets the stop bit while
// thread 0 changes others), so every change is one atomic read-modify-write and
// no bit set by one thread is lost to another.
class FlagByte {
public:
    explicit FlagByte(uint8_t initial = 0) : bits(initial) {}
    FlagByte(const FlagByte&) = delete;
    FlagByte& operator=(const FlagByte&) = delete;

    // True when any bit of mask is set.
    bool Test(uint8_t mask) const { return (bits.load(std::memory_order_acquire) & mask) != 0; }
    uint8_t Load() const { return bits.load(std::memory_order_acquire); }

    void Set(uint8_t mask) { bits.fetch_or(mask, std::memory_order_acq_rel); }
    void Clear(uint8_t mask) { bits.fetch_and(uint8_t(~mask), std::memory_order_acq_rel); }
    void Assign(uint8_t mask, bool on)
    {
        if (on)
            Set(mask);
        else
            Clear(mask);
    }

private:
    std::atomic<uint8_t> bits;
};

// Run flags.
namespace RunFlag {
// Every thread leaves at its next test; never cleared during a run.
constexpr uint8_t kStop = 0x01;
constexpr uint8_t kCooling = 0x04;
constexpr uint8_t kWallReflection = 0x08;
constexpr uint8_t kGravity = 0x10;
// The grid grew since the adaptive scan last started.
constexpr uint8_t kExpanded = 0x20;
// The frame being stored is one a run can resume from.
constexpr uint8_t kBackupFrame = 0x40;
// The fluid moves.
constexpr uint8_t kActive = 0x80;
}  // namespace RunFlag

// Feature flags.
namespace FeatureFlag {
constexpr uint8_t kHousekeeping = 0x01;
// Container motion acts on the fluid.
constexpr uint8_t kContainerMotion = 0x04;
// A grid transform is known, so the next update can derive motion.
constexpr uint8_t kTransformKnown = 0x08;
constexpr uint8_t kNonUniformMass = 0x10;
// The adaptive grid may not shrink below the size the run started with.
constexpr uint8_t kNoShrinkBelowStart = 0x20;
constexpr uint8_t kWetting = 0x40;
constexpr uint8_t kBurning = 0x80;
}  // namespace FeatureFlag

// Mode flags.
namespace ModeFlag {
constexpr uint8_t kFlatLiquids = 0x01;
constexpr uint8_t kRandomInjection = 0x02;
constexpr uint8_t kFoamWanted = 0x04;
constexpr uint8_t kSplashesWanted = 0x08;
// The run continues from a cache frame; cleared by the first cycle.
constexpr uint8_t kRestored = 0x10;
// Cells are allocated for a limit, not for the grid.
constexpr uint8_t kPreallocation = 0x40;
constexpr uint8_t kResimulation = 0x80;
}  // namespace ModeFlag

// Output flags.
namespace OutputFlag {
// The wavelet arrays are filled at every frame end.
constexpr uint8_t kWaveletData = 0x01;
// The import of a resimulation adds wavelet turbulence ...
constexpr uint8_t kWaveletTurbulence = 0x02;
// ... source cell by source cell.
constexpr uint8_t kWaveletBySourceCell = 0x04;
// Particles-only resimulation: the grid is not advected, and its stages are
// skipped.
constexpr uint8_t kParticlesOnlyNoAdvection = 0x08;
constexpr uint8_t kParticlesOnlyNoGridStages = 0x10;
// Texture coordinates are reset to the cell position at every frame.
constexpr uint8_t kResetTextureCoordinates = 0x20;
}  // namespace OutputFlag
