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

int32_t TimeToCacheFrame(int32_t time, int ticksPerFrame, const CachePlayback& playback, CacheLoopFade* fade)
{
    if (ticksPerFrame <= 0)
        return time;
    const CachePlayback& p = playback;
    float tpf = float(ticksPerFrame);
    float position = float(time) / tpf;
    if (p.enabled && p.mode == CachePlayback::kAnimatedFrame) {
        position = p.t2f;
    } else if (p.enabled && (p.mode == CachePlayback::kPlayOnce || p.mode == CachePlayback::kLoop)) {
        position = (position - p.playAt) * p.speed;
        float range = p.length * p.speed;
        if (range > kMinRange && p.mode == CachePlayback::kPlayOnce) {
            position = position > range ? range : position < 0.0f ? 0.0f : position;
        } else if (range > kMinRange) {
            position = WrapIntoRange(position, range);
            float joint = p.speed * p.loopJoint;
            if (fade != nullptr) {
                fade->weight = joint > kMinJoint && joint >= position ? 1.0f - position / joint : -1.0f;
                fade->loopStart = SaturatedInt(range + p.offset + position);
            }
        }
        position += p.offset;
    }
    return RoundHalfAwayFromZero(tpf * position);
}
