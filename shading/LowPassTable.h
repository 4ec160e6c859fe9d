#pragma once

// The radial response of the displacement's baked smoothing over the
// normalised frequency radius: entry = radius * 512, 1 at 0, 0 from 256 on.
constexpr int kLowPassTableSize = 257;
extern const float LowPassTable[kLowPassTableSize];
