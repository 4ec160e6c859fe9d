#include "foundation/cache/TimeToCacheFrame.h"

#include <cmath>

namespace {

constexpr float kMinRange = 0.0001f;
constexpr float kMinJoint = 0.000001f;

// Truncation or rounding to int32 that saturates, so a far-off time cannot
// overflow; not-a-number gives 0.
int32_t SaturatedInt(double value)
{
    if (!(value == value))
        return 0;
    if (value >= double(INT32_MAX))
        return INT32_MAX;
    if (value <= double(INT32_MIN))
        return INT32_MIN;
    return int32_t(value);
}

int32_t RoundHalfAwayFromZero(float value)
{
    return SaturatedInt(value >= 0.0f ? double(value) + 0.5 : double(value) - 0.5);
}

// Into [0, range]: a position on the range's end stays there (as do its
// positive multiples), the start stays 0. fmod instead of repeated steps,
// which never end for a position far beyond the range.
float WrapIntoRange(float position, float range)
{
    if (position > range) {
        float wrapped = std::fmod(position, range);
        return wrapped == 0.0f ? range : wrapped;
    }
    if (position < 0.0f) {
        float wrapped = std::fmod(position, range);
        return wrapped < 0.0f ? wrapped + range : wrapped;
    }
    return position;
}

}  // namespace

int32_t TimeToCacheFrame(int32_t time, int ticksPerFrame, bool enabled, float speed, float offset, float playAt,
                         float length, float t2f, int mode, float loopJoint, float* outWeight, int* outLoopStart)
{
    if (ticksPerFrame <= 0)
        return time;
    float tpf = float(ticksPerFrame);
    float position = float(time) / tpf;
    if (enabled && mode == 1) {
        position = t2f;
    } else if (enabled && (mode == 0 || mode == 2)) {
        position = (position - playAt) * speed;
        float range = length * speed;
        if (range > kMinRange && mode == 0) {
            position = position > range ? range : position < 0.0f ? 0.0f : position;
        } else if (range > kMinRange) {
            position = WrapIntoRange(position, range);
            float joint = speed * loopJoint;
            if (outWeight != nullptr)
                *outWeight = joint > kMinJoint && joint >= position ? 1.0f - position / joint : -1.0f;
            if (outLoopStart != nullptr)
                *outLoopStart = SaturatedInt(range + offset + position);
        }
        position += offset;
    }
    return RoundHalfAwayFromZero(tpf * position);
}
