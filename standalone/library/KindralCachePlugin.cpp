/*
 * Loads one cached simulation frame per rendered frame and shares it between callers until
 * EndFrame. The first Load after an EndFrame does the work under the lock: it reads the
 * parameters, maps the render time to a cache time, fills the player, then turns, smooths and
 * derives velocities as the parameters ask, and reports the outcome. Later calls return the same
 * frame without locking. GetFrameTicks gives the time mapping alone, with no frame loaded.
 */
#include "standalone/library/KindralCachePlugin.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "foundation/ProgressCallback.h"
#include "foundation/cache/TimeToCacheFrame.h"
#include "platform/glimra/sdk/GlimraCore.h"
#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/glimra/sdk/RenderChannelType.h"
#include "standalone/library/UvwVelocities.h"

namespace Kindral {

namespace {
constexpr uint32_t kDirectTimeFlag = 1;    // bit 0 of "load_flags" and of the caller's flags
constexpr int kAnimModeLoop = 2;
// One channel for each bit of the 32-bit smoothMask.
constexpr int kSmoothedChannels = 32;
}  // namespace

// Ties scene parameters to members by name. LoadLocked calls parameters.Cache before it maps the
// time and loads with these members, and GetFrameTicks does so when no frame is loaded.
KindralCachePlugin::KindralCachePlugin(KindralPluginDesc* descriptor) : KindralPlugin(descriptor)
{
    parameters.Bind("cache_path", &cachePath);
    parameters.Bind("velocities_from_uvw", &velocitiesFromUvw);
    parameters.Bind("anim_mode", &animMode);
    parameters.Bind("loop_overlap", &loopOverlap);
    parameters.Bind("blend_method", &blendMethod);
    parameters.Bind("read_offset", &readOffset);
    parameters.Bind("play_at", &playAt);
    parameters.Bind("max_length", &maxLength);
    parameters.Bind("play_speed", &playSpeed);
    parameters.Bind("t2f", &t2f);
    parameters.Bind("TPF", &ticksPerFrame);
    parameters.Bind("grid_size_x", &gridSize[0]);
    parameters.Bind("grid_size_y", &gridSize[1]);
    parameters.Bind("grid_size_z", &gridSize[2]);
    parameters.Bind("cell_size", &cellSize);
    parameters.Bind("flip_yz", &flipYZ);
    parameters.Bind("load_flags", &loadFlags);
    parameters.Bind("smooth_mask", &smoothMask);
}

KindralCachePlugin::~KindralCachePlugin() = default;

PluginInterface* KindralCachePlugin::getInterface(GlimraUtils::InterfaceId id)
{
    if (id == GlimraUtils::InterfaceIds::kGlimraPlugin)
        return KindralPlugin::getInterface(id);
    if (id == KindralSimInterface::kId)
        return &simPart;
    if (id == GlimraUtils::FrameDataReport::kId)
        return &frameReport;
    if (id == GlimraUtils::InterfaceIds::kSceneModifier)
        return &modifierPart;
    return PluginBase::getInterface(id);
}

KindralFrameData* KindralCachePlugin::LoadFrameAtTime(double time) { return Load(LoadKind::kByTime, time, 0); }

KindralFrameData* KindralCachePlugin::LoadFrameAtTicks(int32_t ticks) { return Load(LoadKind::kByTicks, 0.0, ticks); }

// The loaded flag is published only once the frame is complete, so a
// caller that sees it set outside the lock reads a finished frame.
KindralFrameData* KindralCachePlugin::Load(LoadKind kind, double time, int32_t ticks)
{
    // While a frame is loaded, kind, time and ticks are ignored: a call for another time gets the
    // same frame until EndFrame has run.
    if (loaded.load(std::memory_order_acquire) == 0) {
        lock.Enter();
        // Tested again under the lock, as another thread may have finished the load while this one
        // waited.
        if (loaded.load(std::memory_order_relaxed) == 0) {
            LoadLocked(kind, time, ticks);
            // Set even when no frame was found, so a missing file is tried once per frame and
            // later callers get the same null result.
            loaded.store(1, std::memory_order_release);
        }
        lock.Leave();
    }
    return player.current;
}

KindralFrameData* KindralCachePlugin::LoadLocked(LoadKind kind, double time, int32_t ticks)
{
    const int32_t tpf = std::max(ticksPerFrame, 1);
    const double cacheSeconds = kind == LoadKind::kByTime ? time : double(ticks) / double(tpf);
    parameters.Cache(cacheSeconds);
    // Sizes of 0 would give a grid without cells for an empty frame.
    for (float& side : gridSize)
        side = std::max(side, 1.0f);
    // A load by ticks uses its argument as the cache time unchanged; only a load by time goes
    // through the playback settings.
    int32_t cacheTime = ticks;
    if (kind == LoadKind::kByTime) {
        const bool direct = (uint32_t(loadFlags) & kDirectTimeFlag) != 0;
        cacheTime = MapTime(time, direct, &player.loopBlendWeight, &player.loopStartFrame);
    }
    LoadInto(player, cacheTime, kind == LoadKind::kByTime);
    // Velocities of an earlier load must not pass for this frame's; DerivedVelocity gives null
    // until they are derived again.
    for (auto& axis : derived)
        axis.clear();
    // Comes before DeriveVelocities, which turns the following frame the same way, so that both
    // are compared in one orientation.
    if (flipYZ)
        FlipYZ(player);
    if (kind == LoadKind::kByTime || smoothMask != 0)
        ApplySmoothing(cacheSeconds);
    if (kind == LoadKind::kByTime && velocitiesFromUvw && MotionBlurWanted())
        DeriveVelocities(cacheTime);
    Report(kind, cacheTime);
    return player.current;
}

// A path that begins with two backslashes names a network share, which
// takes backslashes throughout.
const char* KindralCachePlugin::RepairedPath()
{
    const char* path = cachePath.ptr() ? cachePath.ptr() : "";
    // The + 1 copies the terminating zero, so the buffer can be handed out as a C string and is
    // never empty.
    pathBuffer.assign(path, path + std::strlen(path) + 1);
    // A size above 2 means at least two characters before the terminator.
    if (pathBuffer.size() > 2 && pathBuffer[0] == '\\' && pathBuffer[1] == '\\')
        std::replace(pathBuffer.begin(), pathBuffer.end(), '/', '\\');
    return pathBuffer.data();
}

int32_t KindralCachePlugin::MapTime(double time, bool direct, float* loopWeight, int* loopFrame) const
{
    const int32_t tpf = std::max(ticksPerFrame, 1);
    // time counts in frames here: at 160 ticks per frame, 2.5 gives 400 ticks. Fractions of a tick
    // are cut towards zero.
    const double ticks = std::trunc(time * double(tpf));
    // Clamped while still a double, because converting a value outside the int32_t range is
    // undefined.
    const int32_t clamped = int32_t(std::clamp(ticks, double(INT32_MIN), double(INT32_MAX)));
    CachePlayback playback;
    // A direct time switches the playback mapping off; the remaining settings are filled in either
    // way.
    playback.enabled = !direct;
    playback.mode = animMode;
    playback.speed = playSpeed;
    playback.offset = float(readOffset);
    playback.playAt = float(playAt);
    playback.length = float(maxLength);
    playback.t2f = t2f;
    playback.loopJoint = float(loopOverlap);
    CacheLoopFade fade;
    const int32_t cacheTime = TimeToCacheFrame(clamped, tpf, playback, &fade);
    if (loopWeight != nullptr)
        *loopWeight = fade.weight;
    if (loopFrame != nullptr)
        *loopFrame = fade.loopStart;
    return cacheTime;
}

int KindralCachePlugin::LoadInto(FramePlayer& target, int32_t cacheTime, bool sizeIsScale)
{
    FramePlayer::LoadOptions options;
    options.ticksPerFrame = std::max(ticksPerFrame, 1);
    options.blendMode = blendMethod;
    // Size and cell size for an empty frame. LoadLocked has already raised each side to at least
    // 1.
    std::copy(gridSize, gridSize + 3, options.emptySize);
    options.emptyCellSize = cellSize;
    options.sizeIsScale = sizeIsScale;
    return target.LoadFrameForTime(cacheTime, RepairedPath(), options);
}

void KindralCachePlugin::ApplySmoothing(double time)
{
    if (smoothMask == 0)
        return;
    const bool haveThresholds = parameters.Count("smooth_threshold") > 0;
    // All three slots get the settings, so they hold whichever slot is shown or blended.
    for (KindralFrameData* frame : {&player.shown, &player.base, &player.next}) {
        frame->smoothingMask = smoothMask;
        for (int i = 0; i < kSmoothedChannels; ++i) {
            // Channels without their bit keep their settings: a mask of 5 touches channels 0 and 2
            // only.
            if ((uint32_t(smoothMask) & (1u << i)) == 0)
                continue;
            SmoothingSettings& s = frame->smoothingSettings[i];
            // With an empty threshold list all three values become 0.
            s.gradientThreshold = haveThresholds ? parameters.Float("smooth_threshold", time, i) : 0.0f;
            s.neighbourRatio = haveThresholds ? parameters.Float("smooth_similarity", time, i) : 0.0f;
            s.noiseAmount = haveThresholds ? parameters.Float("smooth_randomize", time, i) : 0.0f;
        }
    }
}

// Derived velocities cost a second frame load, so they are wanted only when motion blur is on or a
// velocity channel is rendered. Without a renderer the answer is false.
bool KindralCachePlugin::MotionBlurWanted() const
{
    if (renderer == nullptr)
        return false;
    if (renderer->Settings().motionBlur)
        return true;
    auto* list = static_cast<GlimraUtils::RenderChannelList*>(
        renderer->Core().getInterface(GlimraUtils::InterfaceIds::kRenderChannelList));
    for (int32_t i = 0; list && i < list->channelCount(); ++i)
        if (list->channelId(i) == GlimraUtils::kChannelVelocity)
            return true;
    return false;
}

void KindralCachePlugin::DeriveVelocities(int32_t cacheTime)
{
    if (player.current == nullptr)
        return;
    FramePlayer following;
    // One whole frame later: 400 ticks at 160 per frame gives 560. The sum is taken in 64 bits so
    // that it cannot overflow, and a time past INT32_MAX yields no velocities.
    const int64_t nextTime = int64_t(cacheTime) + std::max(ticksPerFrame, 1);
    if (nextTime > INT32_MAX || LoadInto(following, int32_t(nextTime), true) == FramePlayer::kNothingShown)
        return;
    if (flipYZ)
        FlipYZ(following);
    DeriveUvwVelocities(*player.current, *following.current, derived);
}

// Null for an axis outside 0 to 2 or when nothing was derived. The pointer is good only until the
// next load or EndFrame clears the array.
const float* KindralCachePlugin::DerivedVelocity(int axis) const
{
    if (axis < 0 || axis > 2 || derived[size_t(axis)].empty())
        return nullptr;
    return derived[size_t(axis)].data();
}

void KindralCachePlugin::Report(LoadKind kind, int32_t cacheTime)
{
    GlimraUtils::ProgressCallback* progress = renderer ? renderer->SequenceProgress() : nullptr;
    if (progress == nullptr)
        return;
    ReportNeighbourShown(*progress, cacheTime);
    // Filled by RepairedPath during LoadInto, so a report has to follow a load.
    const char* path = pathBuffer.data();
    const bool shown = player.current != nullptr;
    using GlimraUtils::ProgressCallback;
    if (kind == LoadKind::kByTime) {
        if (shown)
            progress->Message(0, ProgressCallback::kLevelInfo, "[KindralCachePlugin] Frame data successfully loaded from %s.\n", path);
        else
            progress->Message(0, ProgressCallback::kLevelWarning, "[KindralCachePlugin] Frame data can't be loaded from %s.\n", path);
    } else if (shown) {
        progress->Message(0, ProgressCallback::kLevelInfo, "[KindralCachePlugin] Frame data successfully loaded from '%s'.\n", path);
    } else {
        progress->Message(0, ProgressCallback::kLevelWarning, "[KindralCachePlugin] Frame data can't be loaded from '%s'.\n", path);
    }
}

// The player shows a neighbour when the frame of a whole-frame time is
// missing; the picture then is not of that frame, which is said.
void KindralCachePlugin::ReportNeighbourShown(GlimraUtils::ProgressCallback& progress, int32_t cacheTime) const
{
    const int32_t tpf = std::max(ticksPerFrame, 1);
    // Between whole frames a neighbour or a blend is to be expected, so only exact multiples of
    // tpf are checked.
    if (player.current == nullptr || cacheTime % tpf != 0)
        return;
    const std::string path = static_cast<const char*>(player.current->fileName);
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
    // path.
    const std::string file = path.substr(path.find_last_of('/') + 1);
    const size_t end = file.find_last_of('.');
    size_t start = end == std::string::npos ? 0 : end;
    // Walks back over the digits before the last dot: in "smoke_0042.abc" end is 10 and start
    // stops at 6, giving 42. At 160 ticks per frame a cacheTime of 6720 asks for frame 42, so no
    // message follows.
    while (start > 0 && std::isdigit(static_cast<unsigned char>(file[start - 1])))
        --start;
    // Nine digits at most keep std::stol in range even where long has 32 bits.
    if (end == std::string::npos || start == end || end - start > 9)
        return;  // no frame number in the name (a frame built in memory)
    const int32_t asked = cacheTime / tpf;
    if (std::stol(file.substr(start, end - start)) != asked)
        progress.Message(0, GlimraUtils::ProgressCallback::kLevelWarning,
                         "[KindralCachePlugin] frame %d missing: showing %s\n", int(asked), file.c_str());
}

int32_t KindralCachePlugin::GetFrameTicks(double time, uint32_t flags, LoopBlend* out)
{
    lock.Enter();
    // While a frame is loaded the members stay as that load read them, so the mapping agrees with
    // the frame on show.
    if (loaded.load(std::memory_order_relaxed) == 0)
        parameters.Cache(time);
    float weight = -1.0f;
    int loopFrame = 0;
    const int32_t ticks = MapTime(time, (flags & kDirectTimeFlag) != 0, &weight, &loopFrame);
    if (out != nullptr) {
        const bool loop = animMode == kAnimModeLoop;
        // Outside loop mode a weight of -1 and a frame of 0 are reported, whatever MapTime wrote.
        out->weight = loop ? weight : -1.0f;
        out->frame = loop ? float(loopFrame) : 0.0f;
    }
    lock.Leave();
    return ticks;
}

// Ends the life of the frame that Load returned, so callers must be done with it by now. A call
// with nothing loaded changes nothing.
void KindralCachePlugin::EndFrame()
{
    lock.Enter();
    if (loaded.load(std::memory_order_relaxed) != 0) {
        player.shown.Reset();
        player.base.Reset();
        player.next.Reset();
        // current pointed into one of the slots just reset.
        player.current = nullptr;
        for (auto& axis : derived)
            axis.clear();
        loaded.store(0, std::memory_order_release);
    }
    lock.Leave();
}

// Turns the shown grid about its x axis, or turns it back if it was already turned, so two calls
// in a row cancel out.
void FlipYZ(FramePlayer& player)
{
    if (player.current == &player.shown) {
        player.TurnEmptyFrame();
        return;
    }
    if (player.current == nullptr)
        return;
    // The base slot shown unblended: the same turn, on that slot.
    GlimraUtils::Transform& t = player.current->gridTransform;
    // Both axes are copied first, since axis[1] is overwritten before axis[2] is worked out from
    // it.
    const GlimraUtils::Vector y = t.matrix.axis[1], z = t.matrix.axis[2];
    // From y = (0, 1, 0) and z = (0, 0, 1) the first turn gives y = (0, 0, -1) and z = (0, 1, 0).
    // The next takes y from z and z from -y, which restores the start.
    t.matrix.axis[1] = player.emptyFrameTurned ? z : GlimraUtils::Vector(-z.x, -z.y, -z.z);
    t.matrix.axis[2] = player.emptyFrameTurned ? GlimraUtils::Vector(-y.x, -y.y, -y.z) : y;
    player.emptyFrameTurned = !player.emptyFrameTurned;
}

}  // namespace Kindral
