/*
 * Turns a press of a start button into a StartRequest and loads the cache frames it needs.
 * MakeStartRequest settles the mode and paths, then LoadStartFrames fills one or two frames and
 * writes the frame numbers it chose back into the request. If that fails, MissingStartMessage
 * words the refusal from the same request.
 */
#include "max/simulator/run/SimulationStart.h"

#include <cctype>
#include <climits>
#include <cstdlib>

#include "foundation/Utf.h"
#include "foundation/cache/CacheFileProbe.h"
#include "foundation/cache/GridChannel.h"
#include "foundation/cache/KindralEnum.h"
#include "max/simulator/params/ParamIds.h"
#include "platform/maxsdk/sdk/Interface.h"

namespace {

// The top bit of the channel mask, which FrameChannelMask sets on backup frames.
constexpr int32_t kBackupMarker = int32_t(0x80000000u);

std::string FrameFile(const std::string& prefix, int frame)
{
    // The number is not padded: prefix "smoke" and frame 7 give "smoke_7.ylk".
    return prefix + "_" + std::to_string(frame) + ".ylk";
}

bool LoadFrom(KindralFrameData& frame, const std::string& path)
{
    return !path.empty() && frame.Load(path.c_str(), false);
}

// The latest backup frame not after the wanted one; with a resimulation
// the output frame of the same number must exist beside the input frame.
bool FindRestoreFrame(StartRequest& request)
{
    KindralEnum::StateSearch search(kBackupMarker);
    search.wantedFrame = request.restoreFrame;
    const std::string* scanned = &request.outputPath;
    // A resimulation searches its input sequence, with the output sequence as the companion;
    // otherwise the output sequence itself is searched.
    if (request.resim()) {
        search.companionPrefix = request.outputPath;
        scanned = &request.inputPath;
    }
    search.Scan(scanned->c_str(), "ylk");
    if (search.bestName.empty())
        return false;
    request.foundFrame = search.bestFrame;
    return true;
}

bool LoadRestore(StartRequest& request, KindralFrameData& a, KindralFrameData& b)
{
    if (!FindRestoreFrame(request))
        return false;
    if (!request.resim())
        return LoadFrom(a, FrameFile(request.outputPath, request.foundFrame));
    // The input goes into b and the output state into a. If the second load fails, b is already
    // filled, so neither frame is usable after false.
    return LoadFrom(b, FrameFile(request.inputPath, request.foundFrame)) &&
           LoadFrom(a, FrameFile(request.outputPath, request.foundFrame));
}

// The input frame of a start or load: the number of the loaded file, or
// the range's first frame.
void ChooseInputFrame(StartRequest& request, CSimulator& simulator)
{
    Interval range;
    simulator.GetSimulationRange(&range);
    const int first = range.Start() / Interface::GetTicksPerFrame();
    int number = 0;
    // With a range starting at frame 10 and a loaded "smoke_25.ylk", the offset is 15 and the
    // input frame 25. A plain start has an empty outputPath, so it takes the range's first frame
    // and leaves the offset at 0.
    if (TrailingFrameNumber(request.outputPath, &number)) {
        request.inputFrameOffset = number - first;
        request.inputFrame = number;
    } else {
        request.inputFrame = first;
    }
}

}  // namespace

bool TrailingFrameNumber(const std::string& path, int* number)
{
    const size_t underscore = path.rfind('_');
    // The cast matters because UTF-8 bytes can be negative as char, which isdigit does not accept.
    // A path ending in '_' reads the terminator here and is refused.
    if (underscore == std::string::npos || !std::isdigit(static_cast<unsigned char>(path[underscore + 1])))
        return false;
    const long value = std::strtol(path.c_str() + underscore + 1, nullptr, 10);
    if (value > INT_MAX)
        return false;
    *number = int(value);
    return true;
}

StartRequest MakeStartRequest(CSimulator::NodeExtender& extender, const wchar_t* loadPath, int restoreFrame)
{
    IParamBlock2& sim = *extender.GetSimulator().SimPB();
    StartRequest request;
    request.grid = sim.GetInt(simpb::resim_resimulate_grid, 0) != 0;
    request.particles = sim.GetInt(simpb::resim_resimulate_particles, 0) != 0;
    request.restore = restoreFrame != CSimulator::NodeExtender::kNoRestoreFrame;
    request.restoreFrame = restoreFrame;
    request.loadPath = loadPath ? WideToUtf8(loadPath) : std::string();
    // Restore wins over load, so the two are never both set; an empty path counts as no load.
    request.load = !request.restore && !request.loadPath.empty();
    if (request.restore)
        request.outputPath = extender.GetCachePath(false, request.resim());
    else if (request.load)
        request.outputPath = request.loadPath;
    // Relies on grid and particles having been set above, as resim() is computed from them.
    if (request.resim())
        request.inputPath = extender.GetCachePath(true, true);
    return request;
}

bool LoadStartFrames(StartRequest& request, CSimulator& simulator, KindralFrameData& a, KindralFrameData& b)
{
    if (request.restore)
        return LoadRestore(request, a, b);
    // A plain start needs no file and succeeds with both frames untouched.
    if (!request.resim())
        return !request.load || LoadFrom(a, request.loadPath);
    ChooseInputFrame(request, simulator);
    const std::string input = FrameFile(request.inputPath, request.inputFrame);
    // The input is probed for the velocity channels before any full load.
    if (!ProbeCacheFile(input.c_str(), GridChannel::kVelocityBits))
        return false;
    // Without a file to load, the input frame itself is the starting state, so it goes into a and
    // b stays unused.
    if (!request.load)
        return LoadFrom(a, input);
    return LoadFrom(b, input) && LoadFrom(a, request.loadPath);
}

std::string MissingStartMessage(const StartRequest& request)
{
    const char* verb = request.load ? "load" : request.restore ? "restore" : "start";
    if (request.resim())
        return std::string("Cannot ") + verb +
               " the Re-Simulation!\n\nPlease make sure the simulation was run with the 'Velocity' channel "
               "checked under the 'Output' rollout, and that the *.ylk cache files exist.";
    return std::string("Cannot find a backup marker to ") + verb +
           " the Simulation!\n\nPlease make sure the simulation was run with a positive Backup Interval under "
           "the 'Output' rollout, and that the *.ylk cache files exist.";
}
