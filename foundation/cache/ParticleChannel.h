#pragma once

// The particle channel ids through which particle values cross subsystems:
// particle systems deliver them, cache frames store them (each channel of a
// group contiguous in the frame's float pool) and readers ask for them.
namespace ParticleChannel {

// Grid coordinates in cell units, advanced to the next output frame boundary.
constexpr int kPosition = 0;
// Cells per second.
constexpr int kVelocity = 1;
// Radius in cells.
constexpr int kSize = 2;
// Seconds.
constexpr int kAge = 3;
constexpr int kWetness = 9;
// Signed 64-bit particle id, two words.
constexpr int kId = 10;
constexpr int kPatternState = 11;

// Ids 0 .. kCount - 1 have a width; a frame group keeps kGroupSlots slots.
constexpr int kCount = 13;
constexpr int kGroupSlots = 32;

// Width of a channel in 32-bit words; 0 for ids without a width.
constexpr int Width(int id)
{
    constexpr int widths[kCount] = {3, 3, 1, 1, 9, 1, 1, 1, 3, 1, 2, 1, 1};
    return id >= 0 && id < kCount ? widths[id] : 0;
}

}  // namespace ParticleChannel
