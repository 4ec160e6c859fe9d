#pragma once

#include <cstdint>

// How a simulator plays its cache: maps a scene time to a time on the
// cached timeline, both in ticks.
//
// Mode 0 plays once from scene frame playAt at speed, held at the ends of
// the cached range of length frames; mode 1 shows frame t2f (the animated
// frame number, already evaluated at time); mode 2 loops the range and,
// within loopJoint frames after each restart, fades towards the frames that
// follow the range's end: *outWeight is the weight of that fade (-1 outside
// it) and *outLoopStart the frame to fade with. offset (frames) is added in
// modes 0 and 2. A range of at most 0.0001 frames is neither held nor
// looped. Disabled, or with another mode, the scene time is kept. The
// outputs may be null and are written only in mode 2 with a range. The
// result rounds half away from zero and saturates at the int32 limits; a
// ticksPerFrame not above 0 gives the time unchanged.
int32_t TimeToCacheFrame(int32_t time, int ticksPerFrame, bool enabled, float speed, float offset, float playAt,
                         float length, float t2f, int mode, float loopJoint, float* outWeight, int* outLoopStart);
