#pragma once

#include <cstdint>

// How a simulator plays its cache: the play mode and its settings, in frames.
struct CachePlayback {
    // Play modes; any other mode keeps the scene time.
    static constexpr int kPlayOnce = 0;       // from playAt at speed, held at the ends
    static constexpr int kAnimatedFrame = 1;  // shows frame t2f
    static constexpr int kLoop = 2;           // loops the range, faded at the joint

    bool enabled = false;  // disabled, the scene time is kept
    int mode = kPlayOnce;
    float speed = 1.0f;
    float offset = 0.0f;  // added in kPlayOnce and kLoop
    float playAt = 0.0f;  // the scene frame the cache starts at
    float length = 0.0f;  // the cached range
    float t2f = 0.0f;     // the animated frame number, already evaluated at the time
    float loopJoint = 0.0f;
};

// The loop fade of kLoop: weight is the weight of the fade towards the
// frames that follow the range's end (-1 outside it), loopStart the frame to
// fade with.
struct CacheLoopFade {
    float weight = -1.0f;
    int loopStart = 0;
};

// Maps a scene time to a time on the cached timeline, both in ticks.
//
// kPlayOnce plays once from scene frame playAt at speed, held at the ends of
// the cached range of length frames; kAnimatedFrame shows frame t2f; kLoop
// loops the range and, within loopJoint frames after each restart, fades
// towards the frames that follow the range's end. A range of at most 0.0001
// frames is neither held nor looped. fade may be null and is written only in
// kLoop with a range. The result rounds half away from zero and saturates at
// the int32 limits; a ticksPerFrame not above 0 gives the time unchanged.
int32_t TimeToCacheFrame(int32_t time, int ticksPerFrame, const CachePlayback& playback,
                         CacheLoopFade* fade = nullptr);
