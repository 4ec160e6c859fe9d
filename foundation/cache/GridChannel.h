#pragma once

#include <cstdint>
#include <iterator>

// The grid channel ids of the whole system: the solver, the cache frame, the
// shaders, the texture maps, the scripts and the particle tools all address
// channels by these numbers, and cache files store them.
namespace GridChannel {

constexpr int kNone = 0;
// Temperature in kelvin (the solver's cell stores it divided by 300), or the
// liquid fraction in liquid mode.
constexpr int kTemperature = 1;
constexpr int kSmoke = 2;
// Length of the velocity; cache frames rebuild it from velocity.
constexpr int kSpeed = 3;
// Velocity in cells per second.
constexpr int kVelocityX = 4;
constexpr int kVelocityY = 5;
constexpr int kVelocityZ = 6;
// Colour, which also serves as the texture coordinates u, v, w.
constexpr int kRed = 7;
constexpr int kGreen = 8;
constexpr int kBlue = 9;
constexpr int kFuel = 10;
// In a source sample only: the particle birth rate; no grid channel.
constexpr int kBirthRate = 11;
constexpr int kVolume = 12;
constexpr int kPressure = 13;
// Band amplitude of the kinetic energy, from the wavelet analysis.
constexpr int kWavelet = 14;

// A cell's velocity vector and colour triple, three floats at once.
constexpr int kVelocityVector = 100;
constexpr int kColorTriple = 101;

// Ids 0 .. kFrameChannels - 1 are valid in a cache frame.
constexpr int kFrameChannels = 32;

// The bit of a channel in a channel mask.
constexpr uint32_t Bit(int id)
{
    return uint32_t(1) << id;
}

// The three velocity channels and the three colour channels, as masks.
constexpr uint32_t kVelocityBits = Bit(kVelocityX) | Bit(kVelocityY) | Bit(kVelocityZ);
constexpr uint32_t kColorBits = Bit(kRed) | Bit(kGreen) | Bit(kBlue);

// What a frame channel holds, for people reading a frame's listing; empty
// for an id without a meaning. A frame does not say whether its run was a
// liquid, so channel 1 names both.
constexpr const char* Name(int id)
{
    constexpr const char* kNames[] = {"",           "temperature or liquid", "smoke",      "speed",
                                      "velocity x", "velocity y",            "velocity z", "red or u",
                                      "green or v", "blue or w",             "fuel",       "",
                                      "volume",     "pressure",              "wavelet"};
    return id >= 0 && id < int(std::size(kNames)) ? kNames[id] : "";
}

}  // namespace GridChannel
