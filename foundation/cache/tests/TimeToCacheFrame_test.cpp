/*
 * Checks the conversion of a scene time in ticks into the cache time to show, along with the loop
 * weight and loop start frame handed back through a CacheLoopFade. A table of playback settings
 * drives the play modes through one loop; a second test covers rounding, saturation and a tick
 * rate of zero.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "foundation/cache/TimeToCacheFrame.h"

namespace {

// A multiple of 4, so the quarter frames expected below are whole ticks (3.25 frames are 520) and
// the casts in the loop drop nothing.
constexpr int kTpf = 160;

struct Case {
    const char* what;
    float sceneFrame;
    bool enabled;
    float speed, offset, playAt, length, t2f;
    int mode;
    float loopJoint;
    float cacheFrame;  // expected, in frames
    float weight;      // expected loop weight; -2: left alone
    int loopStart;     // expected loop start frame; -2: left alone
};

TEST(TimeToCacheFrameTest, PlayModes)
{
    // Mode 0 limits the scene time before applying speed: frame 30 becomes 1 + 10 = 11, and (11 -
    // 1) * 2 + 1 gives 21. Mode 2 fades by 1 - position / joint: frame 23 at speed 0.5 is 11.5
    // into a range of 10, so 1.5 after wrapping, and 1 - 1.5 / 2 = 0.25.
    const Case cases[] = {
        {"disabled keeps the time", 7, false, 2, 5, 1, 10, 3, 0, 0, 7, -2, -2},
        {"unknown mode keeps the time", 7, true, 2, 5, 1, 10, 3, 3, 0, 7, -2, -2},
        {"mode 1 shows t2f", 7, true, 2, 5, 1, 10, 3.25f, 1, 0, 3.25f, -2, -2},
        {"mode 0 plays from play-at at speed", 4, true, 2, 0, 1, 10, 0, 0, 0, 6, -2, -2},
        {"mode 0 adds the offset", 4, true, 2, 1.5f, 1, 10, 0, 0, 0, 7.5f, -2, -2},
        {"mode 0 holds the end", 30, true, 2, 1, 1, 10, 0, 0, 0, 21, -2, -2},
        {"mode 0 holds the start", -5, true, 1, 1, 0, 10, 0, 0, 0, 1, -2, -2},
        {"mode 0 with length 0 does not clamp", 30, true, 0.5f, 2, 4, 0, 0, 0, 0, 15, -2, -2},
        {"mode 2 at frame 12 wraps with weight 0", 12, true, 1, 0, 0, 10, 0, 2, 2, 2, 0, 12},
        {"mode 2 at frame 11 fades half", 11, true, 1, 0, 0, 10, 0, 2, 2, 1, 0.5f, 11},
        {"mode 2 beyond the joint does not fade", 15, true, 1, 0, 0, 10, 0, 2, 2, 5, -1, 15},
        {"mode 2 on the range's end stays there", 10, true, 1, 0, 0, 10, 0, 2, 0, 10, -1, 20},
        {"mode 2 before the start wraps up", -3, true, 1, 0, 0, 10, 0, 2, 0, 7, -1, 17},
        {"mode 2 far beyond the range ends", 1e7f, true, 1, 0, 0, 10, 0, 2, 0, 10, -1, 20},
        {"mode 2 joint scales with speed", 23, true, 0.5f, 1, 0, 20, 0, 2, 4, 2.5f, 0.25f, 12},
        {"mode 2 without a range only offsets", 12, true, 1, 3, 0, 0, 0, 2, 2, 15, -2, -2},
    };
    for (const Case& c : cases) {
        // Starting from -2 tells a fade that was left alone from one set to -1, the weight for no
        // fade.
        CacheLoopFade fade{-2, -2};
        const CachePlayback playback{c.enabled, c.mode, c.speed, c.offset, c.playAt, c.length, c.t2f, c.loopJoint};
        int32_t ticks = TimeToCacheFrame(int32_t(c.sceneFrame * kTpf), kTpf, playback, &fade);
        EXPECT_EQ(ticks, int32_t(c.cacheFrame * kTpf)) << c.what;
        EXPECT_FLOAT_EQ(fade.weight, c.weight) << c.what;
        EXPECT_EQ(fade.loopStart, c.loopStart) << c.what;
    }
}

TEST(TimeToCacheFrameTest, RoundsHalfAwayFromZeroAndSaturates)
{
    auto played = [](float offset, float t2f, int mode) {
        CachePlayback playback;
        playback.enabled = true;
        playback.mode = mode;
        playback.offset = offset;
        playback.t2f = t2f;
        return playback;
    };
    // a quarter of a frame of 2 ticks is half a tick
    EXPECT_EQ(TimeToCacheFrame(0, 2, played(0.25f, 0, 0)), 1);
    EXPECT_EQ(TimeToCacheFrame(0, 2, played(-0.25f, 0, 0)), -1);
    EXPECT_EQ(TimeToCacheFrame(0, 2, played(0.2f, 0, 0)), 0);
    EXPECT_EQ(TimeToCacheFrame(0, kTpf, played(0, 1e30f, 1)), INT32_MAX);
    EXPECT_EQ(TimeToCacheFrame(0, kTpf, played(0, -1e30f, 1)), INT32_MIN);
    // Without ticks per frame the time comes back unchanged.
    EXPECT_EQ(TimeToCacheFrame(480, 0, played(0, 0, 0)), 480);
}

}  // namespace
