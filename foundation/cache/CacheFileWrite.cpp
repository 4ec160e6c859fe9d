#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <string>

#include "foundation/FopenUtf8.h"
#include "foundation/cache/CacheFileTags.h"
#include "foundation/cache/VisualData.h"

using VisualData = IFluidCore::VisualData;

static_assert(std::endian::native == std::endian::little, "fields are written as they lie in memory");
static_assert(sizeof(IntPoint) == 12, "the grid size is three int32");

namespace {

constexpr int kTemporaryAttempts = 16;
constexpr int32_t kNoOffset = -1;

std::atomic<int> temporaryCounter{0};

// An existing file that this process may not write stays as it is, as it
// would if it were opened for writing in place.
bool ReadOnlyTarget(const char* path)
{
    return faccessat(AT_FDCWD, path, F_OK, AT_EACCESS) == 0 && faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0;
}

// A new file beside path, so that renaming it over path stays on one file
// system; its name goes to temporaryPath.
FILE* OpenTemporary(const char* path, std::string& temporaryPath)
{
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        temporaryPath = std::string(path) + "." + std::to_string(getpid()) + "." +
                        std::to_string(temporaryCounter.fetch_add(1)) + ".tmp";
        FILE* file = FopenUtf8(temporaryPath.c_str(), "wbx");
        if (file != nullptr || errno != EEXIST)
            return file;
    }
    return nullptr;
}

// Writes fields in order and remembers whether every write succeeded.
class OutputFile {
public:
    explicit OutputFile(FILE* file) : file(file) {}

    void Bytes(const void* data, size_t n)
    {
        if (ok && n > 0)
            ok = std::fwrite(data, 1, n, file) == n;
    }

    template <typename T>
    void Put(const T& value)
    {
        Bytes(&value, sizeof value);
    }

    bool Ok() const { return ok; }

private:
    FILE* file;
    bool ok = true;
};

void WriteGroup(OutputFile& out, const VisualData::PGroup& group)
{
    out.Put(int32_t(group.name.Length()));
    out.Bytes(static_cast<const char*>(group.name), size_t(group.name.Length()));
    out.Put(group.count);
    int32_t offsets[ParticleChannel::kGroupSlots];
    std::copy(std::begin(group.channelOffsets), std::end(group.channelOffsets), offsets);
    offsets[ParticleChannel::kId] = kNoOffset;  // ids travel in their own stream
    out.Put(offsets);
    out.Put(CacheFileTag::kGroupType);
    out.Put(group.type);
    if (group.codedIds.Count() > 0) {
        out.Put(CacheFileTag::kGroupIds);
        out.Put(int32_t(group.codedIds.Count()));
        out.Bytes(group.codedIds.Data(), size_t(group.codedIds.Count()));
    }
    out.Put(CacheFileTag::kGroupNextId);
    out.Put(group.nextId);
    out.Put(CacheFileTag::kGroupEnd);
}

void WriteParticles(OutputFile& out, const VisualData& frame)
{
    out.Put(CacheFileTag::kParticles);
    out.Put(int32_t(frame.particlePool.Count()));
    out.Bytes(frame.particlePool.Data(), size_t(frame.particlePool.Count()) * 4);
    out.Put(int32_t(frame.particleGroups.Count()));
    for (int g = 0; g < frame.particleGroups.Count(); ++g)
        WriteGroup(out, frame.particleGroups[g]);
}

// The sections in the one order every file has: 1 to 5, 7 with groups only,
// then 9 to 12 and the end.
bool WriteSections(FILE* file, const VisualData& frame, int32_t mask)
{
    const SolverState& state = frame.parameterBlock;
    OutputFile out(file);
    out.Bytes(CacheFileTag::kMagic, sizeof CacheFileTag::kMagic);
    out.Put(CacheFileTag::kChannelMask);
    out.Put(mask);
    out.Put(CacheFileTag::kGridTransform);
    out.Put(frame.gridTransform);
    out.Put(CacheFileTag::kGrid);
    out.Put(frame.gridSize);
    out.Put(int32_t(frame.blob.Count()));
    out.Bytes(frame.blob.Data(), size_t(frame.blob.Count()) * 4);
    out.Put(CacheFileTag::kTime);
    out.Put(frame.time);
    out.Put(CacheFileTag::kFrameDuration);
    out.Put(frame.frameDuration);
    if (frame.particleGroups.Count() > 0)
        WriteParticles(out, frame);
    out.Put(CacheFileTag::kStep);
    out.Put(state.cycle);
    out.Put(frame.simulationStep);
    out.Put(CacheFileTag::kTimes);
    out.Put(state.time);
    out.Put(state.nextFrameTime);
    out.Put(CacheFileTag::kMotion);
    out.Put(frame.containerMotion);
    out.Put(frame.motionChange);
    out.Put(frame.inverseGridTransform);
    out.Put(state.lastTransformTime);
    out.Put(CacheFileTag::kSolverState);
    out.Put(int32_t(sizeof state));
    out.Put(state);
    out.Put(CacheFileTag::kEnd);
    return out.Ok();
}

}  // namespace

bool IFluidCore::VisualData::Write(const char* path, int32_t mask) const
{
    if (path == nullptr || ReadOnlyTarget(path))
        return false;
    std::string temporaryPath;
    FILE* file = OpenTemporary(path, temporaryPath);
    if (file == nullptr)
        return false;
    bool written = WriteSections(file, *this, mask);
    written = std::fclose(file) == 0 && written;
    if (written && std::rename(temporaryPath.c_str(), path) == 0)
        return true;
    std::remove(temporaryPath.c_str());
    return false;
}
