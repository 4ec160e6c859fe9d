/*
 * Colours single grid cells for the viewport from up to five channels of a cache frame.
 * ReadSettings takes ranges and colours from the parameter block, FetchChannels then finds the
 * arrays and switches off the previews whose data is missing, and CellColour blends the remaining
 * ones for one cell. That order matters, because CellColour reads the arrays of shown channels
 * without checking for null.
 */
#include "max/simulator/display/PointPreview.h"

#include <algorithm>
#include <cmath>

#include "foundation/cache/GridChannel.h"
#include "max/simulator/params/ParamIds.h"
#include "shading/Blackbody.h"

namespace PointPreview {

namespace {

// One row per channel, in the order of the Channel enum, since the rows are indexed by channel
// number.
struct RangeIds {
    ParamID shown, low, high, lowColour, highColour;
};
// The RGB preview's colours are the cell's own; its colour ids are unused.
constexpr RangeIds kIds[kChannels] = {
    {commonpb::prv_temperature, commonpb::prv_t_threshold, commonpb::prv_t_threshold2, commonpb::prv_t_color,
     commonpb::prv_t_color2},
    {commonpb::prv_smoke, commonpb::prv_smoke_threshold, commonpb::prv_smoke_threshold2, commonpb::prv_smoke_color,
     commonpb::prv_smoke_color2},
    {commonpb::prv_fuel, commonpb::prv_fuel_threshold, commonpb::prv_fuel_threshold2, commonpb::prv_fuel_color,
     commonpb::prv_fuel_color2},
    {commonpb::prv_uvw, commonpb::prv_uvw_threshold, commonpb::prv_uvw_threshold2, commonpb::prv_t_color,
     commonpb::prv_t_color},
    {commonpb::prv_velocity, commonpb::prv_v_threshold, commonpb::prv_v_threshold2, commonpb::prv_v_color,
     commonpb::prv_v_color2},
};

// The result is not clamped here; CellColour caps the final mean at 1.
Point3 BlackBody(float kelvin)
{
    GlimraUtils::Color c;
    BlackbodyXYZ(kelvin, c);
    XYZToRGB(c, 0);
    return Point3(c.r, c.g, c.b) * (1.0f / 6000.0f);
}

// Clamping before the sum keeps one very bright or negative cell colour from outweighing the other
// channels in the mean.
Point3 Clamped(float r, float g, float b)
{
    return Point3(std::clamp(r, 0.0f, 1.0f), std::clamp(g, 0.0f, 1.0f), std::clamp(b, 0.0f, 1.0f));
}

// The value that decides a channel's range at the cell.
float Decider(Channel channel, const Values& values, int64_t cell)
{
    switch (channel) {
    case kTemperature: return values.temperature[cell];
    case kSmoke: return values.smoke[cell];
    case kFuel: return values.fuel[cell];
    case kRgb: return (values.rgb[0][cell] + values.rgb[1][cell] + values.rgb[2][cell]) / 3.0f;
    default:
        // Speed is the fallback when no vector was fetched; otherwise the vector's length decides,
        // so (3, 4, 0) counts as 5.
        if (values.velocity[0] == nullptr)
            return values.speed[cell];
        return std::sqrt(values.velocity[0][cell] * values.velocity[0][cell] +
                         values.velocity[1][cell] * values.velocity[1][cell] +
                         values.velocity[2][cell] * values.velocity[2][cell]);
    }
}

}  // namespace

Settings ReadSettings(IParamBlock2& common, TimeValue t)
{
    Settings s;
    for (int c = 0; c < kChannels; ++c) {
        const RangeIds& ids = kIds[c];
        Range& r = s.ranges[c];
        r.shown = common.GetInt(ids.shown, t) != 0;
        r.low = common.GetFloat(ids.low, t);
        r.high = common.GetFloat(ids.high, t);
        r.lowColour = common.GetPoint3(ids.lowColour, t);
        r.highColour = common.GetPoint3(ids.highColour, t);
    }
    s.blackBody = common.GetInt(commonpb::prv_plank_t, 0) != 0;
    s.allChannels = common.GetInt(commonpb::prv_and, t) != 0;
    return s;
}

bool AnyShown(IParamBlock2& common, TimeValue t)
{
    // Looks at the switches only, so it can be true for a frame that has none of the channels.
    return std::any_of(std::begin(kIds), std::end(kIds),
                       [&](const RangeIds& ids) { return common.GetInt(ids.shown, t); });
}

// Changes the caller's settings, and only ever towards off. Settings reused for another frame
// would keep a preview off even where its channel exists, so read them again first.
Values FetchChannels(const IFluidCore::VisualData& frame, Settings& settings)
{
    Values v;
    auto fetch = [&](int id) { return frame.HasChannel(id) ? frame.GetChannel(id) : nullptr; };
    v.temperature = settings.ranges[kTemperature].shown ? fetch(GridChannel::kTemperature) : nullptr;
    v.smoke = settings.ranges[kSmoke].shown ? fetch(GridChannel::kSmoke) : nullptr;
    v.fuel = settings.ranges[kFuel].shown ? fetch(GridChannel::kFuel) : nullptr;
    // Only red is probed here. A missing green or blue leaves a null pointer, which the
    // completeness test below rejects.
    if (settings.ranges[kRgb].shown && frame.HasChannel(GridChannel::kRed))
        for (int i = 0; i < 3; ++i)
            v.rgb[i] = fetch(GridChannel::kRed + i);
    if (settings.ranges[kVelocity].shown) {
        if (frame.HasChannel(GridChannel::kVelocityX)) {
            for (int i = 0; i < 3; ++i)
                v.velocity[i] = fetch(GridChannel::kVelocityX + i);
        } else {
            v.speed = fetch(GridChannel::kSpeed);
        }
    }
    // A vector counts only with all three components. If just part of it exists, speed is not
    // fetched and the velocity preview goes off.
    const bool present[kChannels] = {v.temperature != nullptr, v.smoke != nullptr, v.fuel != nullptr,
                                     v.rgb[0] && v.rgb[1] && v.rgb[2],
                                     (v.velocity[0] && v.velocity[1] && v.velocity[2]) || v.speed};
    for (int c = 0; c < kChannels; ++c)
        settings.ranges[c].shown = settings.ranges[c].shown && present[c];
    return v;
}

int Stride(int downsampling)
{
    // The result lies between 1 and 101, so a loop stepping by it always advances: -5 gives 1, 3
    // gives 4 and 250 gives 101.
    return std::clamp(downsampling, 0, 100) + 1;
}

bool CellColour(const Settings& settings, const Values& values, int64_t cell, Point3& colour, bool& speedInRange)
{
    Point3 sum;
    int count = 0;
    speedInRange = false;
    for (int c = 0; c < kChannels; ++c) {
        const Range& r = settings.ranges[c];
        if (!r.shown)
            continue;
        const auto channel = static_cast<Channel>(c);
        float v = Decider(channel, values, cell);
        // Written as a negation so that a NaN value counts as out of range.
        if (!(v >= r.low && v <= r.high)) {
            if (settings.allChannels)
                return false;
            continue;
        }
        // When both limits are equal only that exact value passes, and u = 0 avoids dividing zero
        // by zero and picks the low colour. With limits 300 and 2300, a value of 800 gives u =
        // 0.25: a quarter of the high colour and three quarters of the low one.
        float u = r.high != r.low ? (v - r.low) / (r.high - r.low) : 0.0f;
        if (channel == kTemperature && settings.blackBody)
            sum = sum + BlackBody(v);
        else if (channel == kRgb)
            sum = sum + Clamped(values.rgb[0][cell], values.rgb[1][cell], values.rgb[2][cell]);
        else
            sum = sum + r.highColour * u + r.lowColour * (1 - u);
        // Velocity is the last channel tested, so the flag is still false whenever the function
        // returns false.
        speedInRange = speedInRange || channel == kVelocity;
        ++count;
    }
    if (count == 0)
        return false;
    // Dividing by the channels that passed, not by those shown, keeps the brightness steady: red
    // and blue together give (0.5, 0, 0.5), while red alone stays (1, 0, 0).
    colour = sum * (1.0f / float(count));
    colour = Point3(std::min(colour.x, 1.0f), std::min(colour.y, 1.0f), std::min(colour.z, 1.0f));
    return true;
}

}  // namespace PointPreview
