#pragma once

#include <cstdint>

#include "foundation/cache/VisualData.h"
#include "platform/maxsdk/sdk/MaxTypes.h"

class IParamBlock2;

// The viewport's coloured-point preview of a cache frame's channels: which
// channels are shown, their ranges and colours, and the colour of one cell.
namespace PointPreview {

// The previews in the order they are summed.
enum Channel : int { kTemperature, kSmoke, kFuel, kRgb, kVelocity, kChannels };

struct Range {
    bool shown = false;
    float low = 0, high = 1;  // inclusive
    Point3 lowColour, highColour;
};

struct Settings {
    Range ranges[kChannels];
    bool blackBody = false;    // temperature as the black body's colour / 6000
    bool allChannels = false;  // a cell must pass every shown channel
};

// The channel arrays of a frame; null where a channel is missing, which
// switches its preview off. Velocity has either vx, vy, vz or speed.
struct Values {
    const float* temperature = nullptr;
    const float* smoke = nullptr;
    const float* fuel = nullptr;
    const float* rgb[3] = {};
    const float* velocity[3] = {};
    const float* speed = nullptr;
};

// "Common PB" at t (the black body at time 0).
Settings ReadSettings(IParamBlock2& common, TimeValue t);
// Fetches the frame's channels and switches off the previews it lacks.
Values FetchChannels(const IFluidCore::VisualData& frame, Settings& settings);
// Whether any channel preview is switched on in the block.
bool AnyShown(IParamBlock2& common, TimeValue t);

// The stride of the preview and the particle display: prv_dwnsmp clamped
// to 0 .. 100, plus 1.
int Stride(int downsampling);

// The colour of a cell: the mean of the colours of its shown channels in
// range, each component at most 1. False when no channel is in range, or
// with allChannels when one shown channel is out of range. speedInRange
// tells whether the velocity preview passed.
bool CellColour(const Settings& settings, const Values& values, int64_t cell, Point3& colour, bool& speedInRange);

}  // namespace PointPreview
