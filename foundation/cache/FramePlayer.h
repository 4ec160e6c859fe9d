#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "foundation/cache/ChannelSmoothing.h"
#include "foundation/cache/GridChannel.h"
#include "foundation/cache/KindralFrameData.h"

// What a simulator shows of its cache: the frame of a cache time, loaded
// from the sequence of a pattern, or blended from the two frames around a
// time between frames. Three slots: shown (the frame shown; the blend
// result while blending), base (frame floor(t)) and next (frame floor(t) +
// 1). current points at the slot the renderer and viewport read, or is null
// when there is nothing to show; it is never next.
//
// Loading and blending run on the host's UI thread; render threads only
// read the current frame, and never while it is loaded or reset.
class FramePlayer {
public:
    // What LoadFrameForTime did, in the order of how much changed; callers
    // refresh their render state by comparing with these.
    enum LoadResult : int {
        kNothingShown = 0,      // current is null
        kAlreadyShown = 1,      // the frame of that time was shown already
        kBaseKept = 2,          // the base frame stays shown unblended, unchanged
        kBaseUnblended = 3,     // the base frame is shown, as blending was not possible
        kNewFrameShown = 4,     // a newly loaded or newly blended frame is shown
    };

    FramePlayer() = default;
    FramePlayer(const FramePlayer&) = delete;
    FramePlayer& operator=(const FramePlayer&) = delete;

    // How LoadFrameForTime finds and shows a frame.
    struct LoadOptions {
        int ticksPerFrame = 0;  // above 0, else nothing is shown
        int blendMode = 0;      // between frames (FrameBlend.h)
        bool noWait = false;    // loads outside blending do not wait for a file
        bool exact = false;     // only the frame's own file (LoadCacheFrame)
        float loopJoint = 0.0f;  // frames of age the loop fade covers
        // What an empty pattern shows: an empty grid of this size (MakeEmpty),
        // turned a quarter about its first axis unless sizeIsScale.
        float emptySize[3] = {0.0f, 0.0f, 0.0f};
        float emptyCellSize = 0.0f;
        bool sizeIsScale = false;
    };

    // Shows the frame of cache time time (ticks) from the sequence pattern.
    // On a frame boundary one file is loaded, cross-faded with
    // loopStartFrame by loopBlendWeight when that weight is not negative
    // (particles by age, loopJoint frames of age); when that fade is not
    // possible the frame is shown unblended. Between frames, frames floor(t)
    // and floor(t) + 1 are blended with blendMode; the pair stays loaded for
    // further times between them unless keepSources is 0. Frame loads
    // outside blending honour noWait; blending never waits for a file.
    int LoadFrameForTime(int32_t time, const char* pattern, const LoadOptions& options);

    // How LoadFrameForRender smooths the frames and reloads the current one.
    struct RenderOptions {
        // Per channel group, its smoothing; unset: not smoothed. uvw stands
        // for the colour channels 7 to 9.
        std::optional<SmoothingSettings> temperature, smoke, uvw, fuel;
        // Decompress again what the change concerns and load the current
        // frame again for its time (nearest frame, without waiting), so a
        // blend is rebuilt from the re-smoothed frames.
        bool reload = false;
        int blendMode = 0;
        int ticksPerFrame = 0;
    };

    // Sets the smoothing of temperature, smoke, colour and fuel in all three
    // slots; with reload, redoes what the change concerns. True when
    // something was redone.
    bool LoadFrameForRender(const RenderOptions& options);

    // A quarter turn of the shown frame's axes about its first axis, in
    // alternate directions on successive calls; every load starts again
    // with the first direction.
    void TurnEmptyFrame();

    int32_t keepSources = 1;        // 0: the blended pair is freed after every blend
    float loopBlendWeight = -1.0f;  // below 0: no loop fade; set by TimeToCacheFrame
    int32_t loopStartFrame = 0;     // the frame to fade with near the loop joint
    KindralFrameData shown;
    KindralFrameData base;
    KindralFrameData next;
    KindralFrameData* current = nullptr;
    bool emptyFrameTurned = false;  // reset by every load

private:
    // Per channel: its smoothing settings, or null when it is not smoothed.
    using ChannelSmoothing = std::array<const SmoothingSettings*, GridChannel::kFrameChannels>;

    int LoadWholeFrame(int32_t time, int frameNumber, const char* pattern, const LoadOptions& options);
    bool LoadLoopFaded(int frameNumber, const char* pattern, const LoadOptions& options);
    int BlendFrames(int32_t time, int frameNumber, float fraction, const char* pattern, const LoadOptions& options);
    uint32_t ChangedChannels(const ChannelSmoothing& wanted) const;
    static uint32_t MaskOf(const ChannelSmoothing& smoothing);
    bool Redecompress(uint32_t changedChannels);
};

// Makes frame an empty grid: no content and no channels, the grid size the
// floor of size, frame time 0 and a frame of 1/30 s. The grid transform has
// the offset (size.x / 2, size.y / 2, sizeIsScale ? size.z / 2 : 0) and the
// scale size (sizeIsScale) or 1 / cellSize on every axis; a cell size not
// above 0 gives the scale 1.
void MakeEmpty(IFluidCore::VisualData& frame, const float size[3], float cellSize, bool sizeIsScale);
