/*
 * Loads the cache frame for a host time into the node's player and marks what depends on it as out
 * of date. The render settings are passed on first, then the host time is mapped to a cache time
 * and the frame is loaded from the chosen cache path. The result code decides how much is
 * refreshed: the render mesh time and load stamp, the grid transform, or the viewport mesh.
 */
#include <chrono>
#include <optional>

#include "max/simulator/Simulator.h"
#include "max/simulator/params/ParamIds.h"
#include "platform/maxsdk/sdk/Interface.h"

namespace {

// A channel group's smoothing from its switch and its (threshold,
// neighbour ratio, noise) setting; unset while the switch is off.
std::optional<SmoothingSettings> Smoothing(const IParamBlock2& rend, ParamID enabled, ParamID settings)
{
    if (!rend.GetInt(enabled, 0))
        return std::nullopt;
    Point3 p = rend.GetPoint3(settings, 0);
    return SmoothingSettings{p.x, p.y, p.z};
}

// A stamp later than every one taken before: the clock's nanoseconds, moved
// on by one where two loads fall into the same tick.
int64_t NextLoadStamp(int64_t previous)
{
    const int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    return now > previous ? now : previous + 1;
}

}  // namespace

int CSimulator::NodeExtender::LoadFrame(TimeValue t)
{
    if (!node) {
        player.current = nullptr;
        return FramePlayer::kNothingShown;
    }
    blendSource = -1;
    CSimulator& simulator = owner_;
    IParamBlock2& rend = *simulator.RendPB();
    IParamBlock2& sim = *simulator.SimPB();
    // BuildMesh measures its blur time from here, so this is set whatever the load returns.
    frameTime = t;
    // Either resimulation switch is enough to read the resimulated cache instead of the base one.
    const bool resimulated = sim.GetInt(simpb::resim_resimulate_grid, 0) || sim.GetInt(simpb::resim_resimulate_particles, 0);
    const std::string path = resimulated ? GetCachePath(false, true) : GetCachePath(true, false);
    const int blendMode = rend.GetInt(rendpb::frmblend, 0);
    const int ticksPerFrame = Interface::GetTicksPerFrame();

    FramePlayer::RenderOptions render;
    render.temperature = Smoothing(rend, rendpb::enablesmoothtemp, rendpb::smoothtemp);
    render.smoke = Smoothing(rend, rendpb::enablesmoothsmoke, rendpb::smoothsmoke);
    render.uvw = Smoothing(rend, rendpb::enablesmoothuvw, rendpb::smoothuvw);
    render.fuel = Smoothing(rend, rendpb::enablesmoothfuel, rendpb::smoothfuel);
    render.reload = true;
    render.blendMode = blendMode;
    render.ticksPerFrame = ticksPerFrame;
    if (player.LoadFrameForRender(render))
        simulator.flags |= kFlagPreviewStale;

    const int32_t cacheTime = simulator.frameTime2contentTime(double(t));
    FramePlayer::LoadOptions options;
    options.ticksPerFrame = ticksPerFrame;
    options.blendMode = blendMode;
    options.exact = rend.GetInt(rendpb::loadnearest, 0) == 0;
    options.loopJoint = static_cast<float>(rend.GetInt(rendpb::loopjnt, 0));
    const int result = player.LoadFrameForTime(cacheTime, path.c_str(), options);
    // The codes are compared by order, so a new one must be ranked with care. Resetting
    // lastMeshTime makes the next render build a full one instead of a blur sample of the old
    // frame.
    if (result >= FramePlayer::kBaseKept) {
        simulator.lastMeshTime = TIME_NegInfinity;
        frameLoadStamp = NextLoadStamp(frameLoadStamp);
    }
    if (result >= FramePlayer::kBaseUnblended)
        simulator.UpdateGridTransform(t);
    // BuildMesh tests this flag right after loading; leaving it set would keep the previous
    // frame's mesh in the viewport.
    if (result == FramePlayer::kNewFrameShown)
        simulator.flags &= ~uint32_t(kFlagMeshValid);
    return result;
}
