#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "foundation/FopenUtf8.h"
#include "foundation/Log.h"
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
// would if it were opened for writing in place: the errno of the refusal,
// 0 when the target may be written.
int ReadOnlyTarget(const char* path)
{
    if (faccessat(AT_FDCWD, path, F_OK, AT_EACCESS) != 0 || faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0)
        return 0;
    return errno;
}

// The errno of the call that just failed; EIO when the library left none.
int LastError()
{
    return errno != 0 ? errno : EIO;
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

// Writes fields in order and remembers the reason of the first write that
// failed.
class OutputFile {
public:
    explicit OutputFile(FILE* file) : file(file) {}

    void Bytes(const void* data, size_t n)
    {
        if (error != 0 || n == 0)
            return;
        errno = 0;
        if (std::fwrite(data, 1, n, file) != n)
            error = LastError();
    }

    template <typename T>
    void Put(const T& value)
    {
        Bytes(&value, sizeof value);
    }

    // 0 while every write succeeded.
    int Error() const { return error; }

private:
    FILE* file;
    int error = 0;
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
// then 9 to 12 and the end. Returns 0 or the errno of the failed write.
int WriteSections(FILE* file, const VisualData& frame, int32_t mask)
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
    return out.Error();
}

// The bytes reach the disk before the rename makes them the frame, so a
// power loss leaves the old file or the whole new one. Returns 0 or errno.
int FlushToDisk(FILE* file)
{
    errno = 0;
    if (std::fflush(file) != 0 || fsync(fileno(file)) != 0)
        return LastError();
    return 0;
}

// The rename itself lives in the folder's entries; file systems that cannot
// sync a folder (EINVAL) keep their own order.
void SyncFolderOf(const char* path)
{
    std::string folder(path);
    size_t slash = folder.find_last_of('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0) {
        if (errno != EINVAL)
            LogPrintf("VisualData::Write cannot sync the folder of %s: %s\n", path, std::strerror(errno));
    }
    if (fd >= 0)
        close(fd);
}

// Closes the temporary and renames it over path. Returns 0 or errno.
int Finish(FILE* file, int error, const std::string& temporaryPath, const char* path)
{
    if (error == 0)
        error = FlushToDisk(file);
    errno = 0;
    if (std::fclose(file) != 0 && error == 0)
        error = LastError();
    if (error == 0 && std::rename(temporaryPath.c_str(), path) != 0)
        error = LastError();
    return error;
}

}  // namespace

bool IFluidCore::VisualData::Write(const char* path, int32_t mask) const
{
    if (path == nullptr) {
        errno = EINVAL;
        return false;
    }
    if (int refused = ReadOnlyTarget(path)) {
        errno = refused;
        return false;
    }
    std::string temporaryPath;
    FILE* file = OpenTemporary(path, temporaryPath);
    if (file == nullptr)
        return false;
    int error = Finish(file, WriteSections(file, *this, mask), temporaryPath, path);
    if (error == 0) {
        SyncFolderOf(path);
        return true;
    }
    std::remove(temporaryPath.c_str());
    errno = error;
    return false;
}
