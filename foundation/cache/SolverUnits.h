#pragma once

// Units every part of the engine and the cache frame share.

// The ambient temperature, kelvin. The solver keeps temperature as a multiple
// of it (T = kelvin / kAmbientKelvin), so an untouched cell holds T = 1.
constexpr float kAmbientKelvin = 300.0f;

// The host's time unit: ticks per second of scene time. Frame times and
// frame durations in ticks are multiples of 1 / kTicksPerSecond.
constexpr int kTicksPerSecond = 4800;
