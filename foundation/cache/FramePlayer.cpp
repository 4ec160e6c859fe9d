/*
 * Keeps the cache frame that belongs to a time ready for display. A time on a whole frame is
 * loaded straight into the shown slot; a time between two frames loads them into base and next and
 * blends those into shown. The current pointer names the slot on display, shown or base, or is
 * null when there is nothing to show. Each filled slot is tagged with its ticks and pattern, and
 * those tags decide what can be reused. A change of smoothing settings goes through all three
 * slots, decodes affected channels again and then repeats the load for the current time.
 */
#include "foundation/cache/FramePlayer.h"

#include <bit>
#include <cmath>
#include <memory>
#include <string>

#include "foundation/Log.h"
#include "foundation/cache/FrameBlend.h"
#include "foundation/cache/LoadCacheFrame.h"

using GlimraUtils::Vector;

namespace {

constexpr float kWholeFrame = 0.00001f;
constexpr uint32_t kThirtiethOfASecond = 0x3D088889u;  // the float nearest 1/30
constexpr int kLoopBlendMode = FrameBlend::kLinear | FrameBlend::kParticlesByAge;

// The frame number of a time; below INT32_MAX so that the next one exists.
int FrameNumberOf(float t)
{
    // Written as a negated comparison so that not-a-number also ends in INT32_MIN instead of
    // reaching the cast, which would be undefined for it.
    float frame = std::floor(t);
    if (!(frame > float(INT32_MIN)))
        return INT32_MIN;
    if (frame >= float(INT32_MAX))
        return INT32_MAX - 1;
    return int(frame);
}

int32_t AsTicks(int64_t ticks)
{
    // A tick count outside 32 bits cannot be stored as a tag, so the slot is marked as holding
    // nothing and Holds will not match it later.
    return ticks >= INT32_MIN && ticks <= INT32_MAX ? int32_t(ticks) : KindralFrameData::kNothingLoaded;
}

bool Holds(const KindralFrameData& frame, int64_t ticks, const char* pattern)
{
    // The first test keeps an unloaded slot from matching when ticks happens to equal the
    // kNothingLoaded value.
    return frame.loadedTime != KindralFrameData::kNothingLoaded && frame.loadedTime == ticks &&
           frame.loadedPattern == pattern;
}

void MarkLoaded(KindralFrameData& frame, int32_t ticks, const char* pattern)
{
    frame.loadedTime = ticks;
    frame.loadedPattern = pattern;
}

Vector Negated(const Vector& v)
{
    return Vector(-v.x, -v.y, -v.z);
}

int32_t GridSide(float size)
{
    float side = std::floor(size);
    // Zero, negative and not-a-number sizes all give 0 cells; sizes too large for the cast are
    // clamped.
    if (!(side > 0.0f))
        return 0;
    return side >= float(INT32_MAX) ? INT32_MAX : int32_t(side);
}

// The frame's own contract: sampling reports 0 corners only for a channel
// that is not decompressed.
bool IsDecompressed(const IFluidCore::VisualData& frame, int id)
{
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    float value;
    return frame.SampleTrilinear(origin, id, 1, &value) != 0;
}

bool SameSettings(const SmoothingSettings& a, const SmoothingSettings& b)
{
    // not-a-number counts as a change
    return a.gradientThreshold == b.gradientThreshold && a.neighbourRatio == b.neighbourRatio &&
           a.noiseAmount == b.noiseAmount;
}

}  // namespace

int FramePlayer::LoadFrameForTime(int32_t time, const char* pattern, const LoadOptions& options)
{
    if (pattern == nullptr)
        pattern = "";
    if (options.ticksPerFrame <= 0) {
        LogPrintf("LoadFrameForTime: %d ticks per frame\n", options.ticksPerFrame);
        current = nullptr;
        return kNothingShown;
    }
    // With 10 ticks per frame, time 25 gives frame 2 and fraction 0.5. Rounding down keeps the
    // fraction from going negative before time 0: time -5 gives frame -1 and fraction 0.5.
    float t = float(time) / float(options.ticksPerFrame);
    int frameNumber = FrameNumberOf(t);
    float fraction = t - float(frameNumber);
    // Only time and pattern are compared, so other options take effect for the same time only
    // after current is cleared, as LoadFrameForRender does. When base stands in for a failed
    // blend, a request for base's own time also ends here.
    if (current != nullptr && current->loadedTime == time && current->loadedPattern == pattern)
        return kAlreadyShown;
    emptyFrameTurned = false;
    if (fraction < kWholeFrame)
        return LoadWholeFrame(time, frameNumber, pattern, options);
    return BlendFrames(time, frameNumber, fraction, pattern, options);
}

int FramePlayer::LoadWholeFrame(int32_t time, int frameNumber, const char* pattern, const LoadOptions& options)
{
    base.Reset();
    bool loaded = true;
    // A negative loopBlendWeight switches the fade off. Otherwise the fade comes before the test
    // for an empty pattern, which alone leads to the empty frame.
    if (loopBlendWeight >= 0.0f)
        loaded = LoadLoopFaded(frameNumber, pattern, options);
    else if (*pattern != 0)
        loaded = LoadCacheFrame(frameNumber, pattern, &shown, options.noWait, options.exact) != 0;
    else {
        MakeEmpty(shown, options.emptySize, options.emptyCellSize, options.sizeIsScale);
        if (!options.sizeIsScale)
            TurnEmptyFrame();
    }
    if (!loaded) {
        LogPrintf("frame not found %s, %d\n", pattern, time);
        current = nullptr;
        return kNothingShown;
    }
    shown.FreeBlendOffsets();
    LogPrintf("frame loaded %s, %d\n", pattern, time);
    // Set only after loading succeeded; the failure path above clears current, because shown may
    // no longer match its old tag.
    current = &shown;
    MarkLoaded(shown, time, pattern);
    return kNewFrameShown;
}

// Frame frameNumber into the shown slot, faded with the loop start frame
// when that one exists. A fade that fails would leave the shown slot as it
// was, so the frame is then shown unfaded.
bool FramePlayer::LoadLoopFaded(int frameNumber, const char* pattern, const LoadOptions& options)
{
    const bool noWait = options.noWait, exact = options.exact;
    auto frame = std::make_unique<KindralFrameData>();
    auto loopStart = std::make_unique<KindralFrameData>();
    // The loop start is tried first because the result picks the target of the next load: without
    // it the frame goes directly into shown and no blend is needed.
    bool fade = LoadCacheFrame(loopStartFrame, pattern, loopStart.get(), noWait, exact) != 0;
    if (!LoadCacheFrame(frameNumber, pattern, fade ? frame.get() : &shown, noWait, exact))
        return false;
    if (!fade ||
        shown.Blend(*frame, *loopStart, loopBlendWeight, kLoopBlendMode, 0, options.loopJoint * frame->frameDuration))
        return true;
    LogPrintf("loop blending failed %s, %d\n", pattern, frameNumber);
    return LoadCacheFrame(frameNumber, pattern, &shown, noWait, exact) != 0;
}

int FramePlayer::BlendFrames(int32_t time, int frameNumber, float fraction, const char* pattern,
                             const LoadOptions& options)
{
    const int ticksPerFrame = options.ticksPerFrame;
    const bool exact = options.exact;
    // Computed in 64 bits, since the end of the pair can lie beyond the 32-bit time range. Frame 2
    // at 10 ticks per frame gives 20 and 30.
    int64_t baseTicks = int64_t(frameNumber) * ticksPerFrame;
    int64_t nextTicks = baseTicks + ticksPerFrame;
    bool newData = false;
    // A new base invalidates the whole pair, so next and the blend offsets are dropped with it.
    // Moving on by one frame therefore loads both sides, even if next held the new base.
    if (!Holds(base, baseTicks, pattern)) {
        base.Reset();
        next.Reset();
        shown.FreeBlendOffsets();
        if (LoadCacheFrame(frameNumber, pattern, &base, true, exact)) {
            MarkLoaded(base, AsTicks(baseTicks), pattern);
            newData = true;
        }
    }
    // An imported frame holds its channels decoded and no records: what
    // counts is that the base frame loaded.
    if (!Holds(base, baseTicks, pattern)) {
        LogPrintf("blending - base not found\n");
        current = nullptr;
        return kNothingShown;
    }
    if (!Holds(next, nextTicks, pattern)) {
        if (!LoadCacheFrame(frameNumber + 1, pattern, &next, true, exact)) {
            // The base frame is shown alone. Since next gets no matching tag, the following call
            // tries to load it again.
            current = &base;
            LogPrintf("blending - velocity not found\n");
            return kBaseUnblended;
        }
        MarkLoaded(next, AsTicks(nextTicks), pattern);
        // Both sources are held, yet base is on display: an earlier Blend of this pair failed, so
        // it is not repeated until a source or current changes.
        newData = true;
    } else if (current == &base) {
        return kBaseKept;  // this pair could not be blended before
    }
    // newData tells Blend whether either source was loaded during this call or the pair is the
    // same as before.
    if (!shown.Blend(base, next, fraction, options.blendMode, newData ? 1 : 0, 0.0f)) {
        current = &base;
        LogPrintf("blending - velocity not found\n");
        return kBaseUnblended;
    }
    // With keepSources at 0, another time within the same pair has to load both frames again;
    // otherwise it costs only a Blend.
    if (keepSources == 0) {
        base.Reset();
        next.Reset();
        shown.FreeBlendOffsets();
    }
    // Tagged with the requested time, not a frame boundary, so asking for time 25 again returns
    // kAlreadyShown.
    MarkLoaded(shown, time, pattern);
    current = &shown;
    LogPrintf("blending - OK\n");
    return kNewFrameShown;
}

bool FramePlayer::LoadFrameForRender(const RenderOptions& options)
{
    // The entries point into options, or are null for a channel without smoothing, so they must
    // not outlive this call.
    ChannelSmoothing wanted = {};
    auto settingsOf = [](const std::optional<SmoothingSettings>& s) { return s ? &*s : nullptr; };
    wanted[GridChannel::kTemperature] = settingsOf(options.temperature);
    wanted[GridChannel::kSmoke] = settingsOf(options.smoke);
    for (int id : {GridChannel::kRed, GridChannel::kGreen, GridChannel::kBlue})
        wanted[id] = settingsOf(options.uvw);
    wanted[GridChannel::kFuel] = settingsOf(options.fuel);

    // Must come before the loop below, which overwrites the mask and settings of the current frame
    // that the comparison reads.
    uint32_t changed = ChangedChannels(wanted);
    for (KindralFrameData* frame : {&shown, &base, &next}) {
        frame->smoothingMask = int32_t(MaskOf(wanted));
        for (int id = 0; id < GridChannel::kFrameChannels; ++id)
            if (wanted[id] != nullptr)
                frame->smoothingSettings[id] = *wanted[id];
    }
    if (!options.reload || !Redecompress(changed))
        return false;
    if (current != nullptr && current->loadedPattern.Length() > 0) {
        int32_t time = current->loadedTime;
        // A copy is needed, because the load can overwrite the frame that owns the pattern text
        // while still using it.
        std::string pattern = static_cast<const char*>(current->loadedPattern);
        // Without this, LoadFrameForTime would find its time and pattern already shown and return
        // at once.
        current = nullptr;
        LoadOptions nearestNow;
        nearestNow.ticksPerFrame = options.ticksPerFrame;
        nearestNow.blendMode = options.blendMode;
        nearestNow.noWait = true;
        LoadFrameForTime(time, pattern.c_str(), nearestNow);
    }
    // True means that some slot's channels were decoded again, even if the reload then found no
    // frame.
    return true;
}

// Channels whose smoothing is switched, or set with other settings, against
// the current frame's (none smoothed without a current frame).
uint32_t FramePlayer::ChangedChannels(const ChannelSmoothing& wanted) const
{
    uint32_t shownMask = current != nullptr ? uint32_t(current->smoothingMask) : 0;
    // The exclusive or marks channels switched on or off: wanted 011 against shown 001 gives 010.
    // Channels smoothed in both masks are compared by their settings below.
    uint32_t changed = MaskOf(wanted) ^ shownMask;
    for (int id = 0; id < GridChannel::kFrameChannels; ++id)
        if (wanted[id] != nullptr && current != nullptr && !SameSettings(*wanted[id], current->smoothingSettings[id]))
            changed |= GridChannel::Bit(id);
    return changed;
}

uint32_t FramePlayer::MaskOf(const ChannelSmoothing& smoothing)
{
    uint32_t mask = 0;
    for (int id = 0; id < GridChannel::kFrameChannels; ++id)
        if (smoothing[id] != nullptr)
            mask |= GridChannel::Bit(id);
    return mask;
}

// The frame offers no way to drop one channel, so a frame with a changed
// channel drops all and decompresses again every channel it had; the
// unchanged ones come back as they were.
bool FramePlayer::Redecompress(uint32_t changedChannels)
{
    bool redone = false;
    for (KindralFrameData* frame : {&shown, &base, &next}) {
        // Recorded before FreeChannels, after which sampling could no longer tell which channels
        // to bring back.
        uint32_t decompressed = 0;
        for (int id = 0; id < GridChannel::kFrameChannels; ++id)
            if (IsDecompressed(*frame, id))
                decompressed |= GridChannel::Bit(id);
        // An imported frame has no records to decode again: freeing its
        // channels would lose them.
        if ((decompressed & changedChannels) == 0 || frame->blob.Count() == 0)
            continue;
        frame->FreeChannels();
        // GetChannel is called for its decoding, not its result; the new smoothing must already be
        // stored in the frame.
        for (int id = 0; id < GridChannel::kFrameChannels; ++id)
            if (decompressed & GridChannel::Bit(id))
                frame->GetChannel(id);
        redone = true;
    }
    return redone;
}

// Swaps the y and z axes with one sign flipped, and undoes exactly that on the next call. From y =
// (0,1,0), z = (0,0,1) it makes y = (0,0,-1), z = (0,1,0), and the second call restores both. The
// flag must match the state of the matrix, so LoadFrameForTime clears it before a fresh frame is
// built.
void FramePlayer::TurnEmptyFrame()
{
    Vector& y = shown.gridTransform.matrix.axis[1];
    Vector& z = shown.gridTransform.matrix.axis[2];
    // Both axes are copied first, because y and z refer to the matrix itself and y is overwritten
    // before z is computed.
    Vector oldY = y, oldZ = z;
    y = emptyFrameTurned ? oldZ : Negated(oldZ);
    z = emptyFrameTurned ? Negated(oldY) : oldY;
    emptyFrameTurned = !emptyFrameTurned;
}

void MakeEmpty(IFluidCore::VisualData& frame, const float size[3], float cellSize, bool sizeIsScale)
{
    frame.FreeChannels();
    frame.ClearContent();
    // A cell size that is zero, negative or not-a-number falls back to scale 1 instead of dividing
    // by it.
    float unitScale = cellSize > 0.0f ? 1.0f / cellSize : 1.0f;
    GlimraUtils::Transform& grid = frame.gridTransform;
    grid.MakeIdentity();
    for (int axis = 0; axis < 3; ++axis) {
        float scale = sizeIsScale ? size[axis] : unitScale;
        Vector& column = grid.matrix.axis[axis];
        column[axis] = scale;
    }
    grid.offset = Vector(size[0] * 0.5f, size[1] * 0.5f, sizeIsScale ? size[2] * 0.5f : 0.0f);
    frame.gridSize = IntPoint(GridSide(size[0]), GridSide(size[1]), GridSide(size[2]));
    frame.time = 0;
    frame.frameDuration = std::bit_cast<float>(kThirtiethOfASecond);
    frame.containerMotion.MakeIdentity();
    frame.particleBounds.Init();
}
