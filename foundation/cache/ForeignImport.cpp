#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>

#include "foundation/FopenUtf8.h"
#include "foundation/Log.h"
#include "foundation/cache/FrameImportData.h"
#include "foundation/cache/ImporterLibraries.h"
#include "foundation/cache/VisualData.h"

// Field3D and OpenVDB frames are read by the optional importer libraries.
// An imported frame is an ordinary cache frame whose channels are all
// decompressed already: no blob, no particle groups, a zero parameter block.

using GlimraUtils::Transform;
using GlimraUtils::Vector;
using VisualData = IFluidCore::VisualData;
using ChannelTable = std::atomic<float*>[GridChannel::kFrameChannels];

namespace {

struct ForeignFormat {
    int library;
    const char* name;
    bool (*loaded)();
};
constexpr ForeignFormat kField3D{ImporterLibrary::kField3D, "Field3D", IsField3DImporterLoaded};
constexpr ForeignFormat kOpenVDB{ImporterLibrary::kOpenVDB, "OpenVDB", IsOpenVDBImporterLoaded};

// Empties the frame as the native reader does before it reads a file. A
// foreign frame can never resume a simulation.
void Reset(VisualData& frame)
{
    frame.FreeChannels();
    frame.ClearContent();
    frame.containerMotion.MakeZero();
    frame.motionChange.MakeZero();
    frame.inverseGridTransform.MakeIdentity();
    frame.frameDuration = 0.0333f;
    frame.parameterBlock = SolverState{};
    frame.simulationStep = 0.001f;
    frame.particleBounds.Init();
    frame.resumable = 0;
}

bool SizeFits(const FrameImportData& data)
{
    return data.nx >= 0 && data.ny >= 0 && data.nz >= 0 && int64_t(data.nx) * data.ny * data.nz <= INT32_MAX;
}

void FreeArrays(const ChannelMap& map)
{
    for (ChannelMap::Iterator it = map.begin(); it != map.end(); ++it)
        delete[] it.Value();
}

// The frame takes every array of a channel id it has a slot for; the
// others are freed.
void TakeChannels(const ChannelMap& map, ChannelTable& channels, const char* path)
{
    for (ChannelMap::Iterator it = map.begin(); it != map.end(); ++it) {
        int id = it.Key();
        if (id >= 0 && id < GridChannel::kFrameChannels) {
            delete[] channels[id].exchange(it.Value(), std::memory_order_acq_rel);
        } else {
            LogPrintf("VisualData::Load ignored channel %d of %s\n", id, path);
            delete[] it.Value();
        }
    }
}

// OpenVDB worlds are turned a quarter about the first axis: the second axis
// becomes the old third, the third minus the old second.
void TurnQuarterAboutFirstAxis(Transform& transform)
{
    Vector second = transform.matrix.axis[1];
    transform.matrix.axis[1] = transform.matrix.axis[2];
    transform.matrix.axis[2] = Vector(-second.x, -second.y, -second.z);
}

int ImportForeignFrame(VisualData& frame, ChannelTable& channels, const ForeignFormat& format, const char* path)
{
    Reset(frame);
    if (!format.loaded()) {
        LogPrintf("VisualData::Load no %s importer for %s\n", format.name, path);
        return 0;
    }
    if (!IsRegularFileUtf8(path)) {  // an importer would wait on a FIFO for ever
        LogPrintf("VisualData::Load no %s frame from %s: %s\n", format.name, path, std::strerror(errno));
        return 0;
    }
    FrameImportData data;
    int imported = ImportWithLibrary(format.library, path, data);
    if (imported == 0) {
        LogPrintf("VisualData::Load no %s frame from %s\n", format.name, path);
        FreeArrays(data.channels);
        return 0;
    }
    if (!SizeFits(data)) {
        LogPrintf("VisualData::Load the %s importer gave a grid of %d x %d x %d for %s\n", format.name, data.nx,
                  data.ny, data.nz, path);
        FreeArrays(data.channels);
        return 0;
    }
    TakeChannels(data.channels, channels, path);
    frame.gridSize.Set(data.nx, data.ny, data.nz);
    frame.gridTransform = data.transform;
    if (format.library == ImporterLibrary::kOpenVDB)
        TurnQuarterAboutFirstAxis(frame.gridTransform);
    return imported;
}

}  // namespace

int IFluidCore::VisualData::ImportF3D(const char* path, bool)
{
    return ImportForeignFrame(*this, channels, kField3D, path);
}

int IFluidCore::VisualData::ImportVDB(const char* path, bool)
{
    return ImportForeignFrame(*this, channels, kOpenVDB, path);
}
