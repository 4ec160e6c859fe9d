#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>
#include <type_traits>
#include <vector>

#include "foundation/FopenUtf8.h"
#include "foundation/Log.h"
#include "foundation/MemoryStatus.h"
#include "foundation/cache/CacheFileTags.h"
#include "foundation/cache/VisualData.h"

using GlimraUtils::Transform;
using VisualData = IFluidCore::VisualData;

static_assert(std::endian::native == std::endian::little, "fields are read as they lie in the file");
static_assert(sizeof(IntPoint) == 12, "a grid size is three int32");
static_assert(sizeof(Transform) == 48 && std::is_trivially_copyable_v<Transform>, "a transform is 12 floats");

namespace {

constexpr int kOpenAttempts = 30;
constexpr auto kOpenRetryDelay = std::chrono::milliseconds(200);
constexpr float kDefaultFrameDuration = 0.0333f;
constexpr float kDefaultStep = 0.001f;
constexpr int32_t kSolverStateBytes = int32_t(sizeof(SolverState));
constexpr int32_t kNoOffset = -1;
// The smallest group record: name length, count, the offsets and the end sub-tag.
constexpr int64_t kMinGroupRecordBytes = 4 + 4 + 4 * ParticleChannel::kGroupSlots + 4;

// Tags 1 to 3 a frame cannot do without, each with the number a file
// lacking it reports.
struct RequiredSection {
    int32_t tag;
    const char* number;
};
constexpr RequiredSection kRequired[] = {
    {CacheFileTag::kChannelMask, "1\n"}, {CacheFileTag::kGridTransform, "2\n"}, {CacheFileTag::kGrid, "3\n"}};

// The bytes the frame's channels take once decoded: one array per channel
// id the blob stores, and speed when it is built from velocity.
uint64_t DecodedChannelBytes(const VisualData& frame, int& channelCount)
{
    uint32_t ids = 0;
    const int32_t* words = frame.blob.Data();
    int64_t left = frame.blob.Count();
    while (left >= 2 && words[1] > 0 && words[1] <= left - 2) {
        if (words[0] >= 0 && words[0] < GridChannel::kFrameChannels)
            ids |= GridChannel::Bit(words[0]);
        left -= 2 + int64_t(words[1]);
        words += 2 + words[1];
    }
    if ((ids & GridChannel::Bit(GridChannel::kVelocityX)) != 0)
        ids |= GridChannel::Bit(GridChannel::kSpeed);
    channelCount = std::popcount(ids);
    return uint64_t(channelCount) * uint64_t(frame.CellCount()) * sizeof(float);
}

FILE* OpenForReading(const char* path, bool noWait)
{
    for (int attempt = 1;; ++attempt) {
        FILE* file = FopenRegularUtf8(path);
        if (file != nullptr || noWait || errno != EINVAL || attempt == kOpenAttempts)
            return file;
        std::this_thread::sleep_for(kOpenRetryDelay);
    }
}

// A file read front to back that knows how many bytes are left, so that no
// count read from it is trusted beyond them.
class InputFile {
public:
    explicit InputFile(FILE* file) : file(file), size(SizeOf(file)) {}

    bool Sized() const { return size >= 0; }
    int64_t Left() const { return size - at; }

    template <typename T>
    bool Read(T& value)
    {
        return ReadBytes(&value, sizeof value);
    }

    bool ReadBytes(void* to, int64_t n)
    {
        if (n < 0 || n > Left())
            return false;
        size_t got = n > 0 ? std::fread(to, 1, size_t(n), file) : 0;
        at += int64_t(got);
        return int64_t(got) == n;
    }

    bool Skip(int64_t n)
    {
        if (n < 0 || n > Left() || fseeko(file, off_t(n), SEEK_CUR) != 0)
            return false;
        at += n;
        return true;
    }

private:
    static int64_t SizeOf(FILE* file)
    {
        if (fseeko(file, 0, SEEK_END) != 0)
            return -1;
        off_t end = ftello(file);
        return fseeko(file, 0, SEEK_SET) == 0 ? int64_t(end) : -1;
    }

    FILE* file;
    int64_t size;
    int64_t at = 0;
};

// Reads one file into a frame, section by section in file order. Every
// failure logs the number of the read that failed, then the broken-file
// message.
class CacheFileReader {
public:
    CacheFileReader(VisualData& frame, FILE* file, const char* path) : frame(frame), in(file), path(path) {}

    bool Read()
    {
        try {
            return ReadFile();
        } catch (const std::bad_alloc&) {
            LogPrintf("VisualData::Import out of memory\n");
            return Fail("");
        }
    }

private:
    bool ReadFile()
    {
        char magic[4];
        if (!in.Sized() || !in.ReadBytes(magic, 4) || std::memcmp(magic, CacheFileTag::kMagic, 4) != 0) {
            LogPrintf("no hdr\n");
            return Fail("");
        }
        SetDefaults();
        for (;;) {
            int32_t tag = 0;
            if (!in.Read(tag))
                return Fail("0\n");
            if (tag < CacheFileTag::kChannelMask || tag > CacheFileTag::kLast)
                return EndOfSections();
            if (!ReadSection(tag))
                return false;
            if (tag < 32)
                seen |= uint32_t(1) << tag;
        }
    }

    void SetDefaults()
    {
        frame.frameDuration = kDefaultFrameDuration;
        frame.parameterBlock = SolverState{};
        frame.simulationStep = kDefaultStep;
        frame.particleBounds.Init();
    }

    // Tag 0, or any tag outside 1 to 12, ends the file.
    bool EndOfSections()
    {
        for (const RequiredSection& required : kRequired)
            if ((seen & (uint32_t(1) << required.tag)) == 0)
                return Fail(required.number);
        return ChannelsFitMemory();
    }

    // A few bytes of records may declare a grid whose channels would not
    // fit the machine; such a frame is refused before anything decodes.
    bool ChannelsFitMemory()
    {
        int channelCount = 0;
        const uint64_t needed = DecodedChannelBytes(frame, channelCount);
        const uint64_t available = GetAvailableMemoryMB() << 20;
        if (needed <= available)
            return true;
        LogPrintf("VisualData::Import not enough memory for %s: its %d x %d x %d grid needs %llu MB for %d "
                  "channels, %llu MB are available\n",
                  path, frame.gridSize.x, frame.gridSize.y, frame.gridSize.z,
                  (unsigned long long)((needed + (1 << 20) - 1) >> 20), channelCount,
                  (unsigned long long)(available >> 20));
        frame.blob.Free();  // nothing of it may decode later
        return false;
    }

    bool Fail(const char* number)
    {
        if (number[0] != '\0')
            LogPrintf("%s", number);
        LogPrintf("VisualData::Import broken file %s\n", path);
        return false;
    }

    bool ReadSection(int32_t tag)
    {
        switch (tag) {
        case CacheFileTag::kChannelMask:
            return ReadMask();
        case CacheFileTag::kGridTransform:
            return in.Read(frame.gridTransform) || Fail("2\n");
        case CacheFileTag::kGrid:
            return ReadGrid();
        case CacheFileTag::kTime:
            return in.Read(frame.time) || Fail("4\n");
        case CacheFileTag::kFrameDuration:
            return in.Read(frame.frameDuration) || Fail("7\n");
        case CacheFileTag::kContainerMotion:
            return in.Read(frame.containerMotion) || Fail("6\n");
        case CacheFileTag::kParticles:
            return ReadParticles();
        case CacheFileTag::kSimulationTime:
            return ReadSimulationTime();
        case CacheFileTag::kStep:
            return ReadStep();
        case CacheFileTag::kTimes:
            return ReadTimes();
        case CacheFileTag::kMotion:
            return ReadMotion();
        default:
            return ReadSolverState();
        }
    }

    // Only the resume bit of the mask is kept.
    bool ReadMask()
    {
        int32_t mask = 0;
        if (!in.Read(mask))
            return Fail("1\n");
        frame.resumable = (uint32_t(mask) & 0x80000000u) != 0 ? 1 : 0;
        return true;
    }

    // The grid's cells must be countable in an int32; the blob's words must
    // lie in the file.
    bool ReadGrid()
    {
        IntPoint size;
        if (!in.Read(size) || VisualData::CellsOf(size) < 0)
            return Fail("3\n");
        int32_t words = 0;
        if (!in.Read(words) || words < 0 || words > in.Left() / 4)
            return Fail("4\n");
        frame.gridSize = size;
        frame.blob.Free();
        frame.blob.SetCount(words, nullptr, true);
        return in.ReadBytes(frame.blob.Data(), int64_t(words) * 4) || Fail("4\n");
    }

    bool ReadSimulationTime()
    {
        float value = 0.0f;
        if (!in.Read(value))
            return Fail("20\n");
        frame.parameterBlock.time = double(value);
        return true;
    }

    bool ReadStep()
    {
        if (!in.Read(frame.parameterBlock.cycle))
            return Fail("21\n");
        return in.Read(frame.simulationStep) || Fail("22\n");
    }

    bool ReadTimes()
    {
        if (!in.Read(frame.parameterBlock.time))
            return Fail("24\n");
        return in.Read(frame.parameterBlock.nextFrameTime) || Fail("25\n");
    }

    bool ReadMotion()
    {
        return (in.Read(frame.containerMotion) && in.Read(frame.motionChange) &&
                in.Read(frame.inverseGridTransform) && in.Read(frame.parameterBlock.lastTransformTime)) ||
               Fail("11\n");
    }

    // A length up to the block's size fills the start of the block; a
    // longer one fills it all and skips the rest. A length of 0 or less is
    // a failed read.
    bool ReadSolverState()
    {
        int32_t length = 0;
        if (!in.Read(length) || length <= 0)
            return Fail("12\n");
        int32_t taken = std::min(length, kSolverStateBytes);
        return (in.ReadBytes(&frame.parameterBlock, taken) && in.Skip(int64_t(length) - taken)) || Fail("12\n");
    }

    bool ReadParticles()
    {
        int32_t floats = 0;
        if (!in.Read(floats) || floats < 0 || floats > in.Left() / 4)
            return Fail("9\n");
        frame.particleGroups.Free();
        frame.particlePool.Free();
        frame.particlePool.SetCount(floats, nullptr, true);
        if (!in.ReadBytes(frame.particlePool.Data(), int64_t(floats) * 4))
            return Fail("9\n");
        int32_t groups = 0;
        if (!in.Read(groups) || groups < 0 || groups > in.Left() / kMinGroupRecordBytes)
            return Fail("11\n");
        frame.particleGroups.SetCount(groups, nullptr, true);
        for (int g = 0; g < groups; ++g)
            if (!ReadGroup(frame.particleGroups[g], floats))
                return false;
        AttachGroups();
        return true;
    }

    bool ReadGroup(VisualData::PGroup& group, int32_t poolFloats)
    {
        group.frame = &frame;
        if (!ReadGroupName(group.name))
            return Fail("8\n");
        if (!in.Read(group.count) || group.count < 0)
            return Fail("12\n");
        if (!in.Read(group.channelOffsets) || !OffsetsFit(group, poolFloats))
            return Fail("13\n");
        return ReadGroupSubsections(group);
    }

    bool ReadGroupName(iString& name)
    {
        int32_t length = 0;
        if (!in.Read(length) || length < 0 || length > in.Left())
            return false;
        std::vector<char> text(size_t(length) + 1, '\0');
        if (!in.ReadBytes(text.data(), length))
            return false;
        name = text.data();
        return true;
    }

    // Every stored channel must be one with a width, and all of its count
    // values must lie in the pool. The id never lies in the pool.
    static bool OffsetsFit(const VisualData::PGroup& group, int32_t poolFloats)
    {
        for (int c = 0; c < ParticleChannel::kGroupSlots; ++c) {
            int32_t offset = group.channelOffsets[c];
            if (offset == kNoOffset)
                continue;
            int width = ParticleChannel::Width(c);
            if (c == ParticleChannel::kId || width == 0 || offset < 0 ||
                int64_t(offset) + int64_t(group.count) * width > poolFloats)
                return false;
        }
        return true;
    }

    bool ReadGroupSubsections(VisualData::PGroup& group)
    {
        for (;;) {
            int32_t subTag = 0;
            if (!in.Read(subTag))
                return Fail("14\n");
            switch (subTag) {
            case CacheFileTag::kGroupEnd:
                return true;
            case CacheFileTag::kGroupType:
                if (!in.Read(group.type))
                    return Fail("15\n");
                break;
            case CacheFileTag::kGroupIds:
                if (!ReadGroupIds(group))
                    return false;
                break;
            case CacheFileTag::kGroupNextId:
                if (!in.Read(group.nextId))
                    return Fail("18\n");
                break;
            default:
                return Fail("19\n");
            }
        }
    }

    // The stream must lie in the file and be long enough to hold an id for
    // every particle.
    bool ReadGroupIds(VisualData::PGroup& group)
    {
        int32_t length = 0;
        if (!in.Read(length) || length < 0 || length > in.Left() ||
            (length > 0 && !VisualData::PGroup::IdStreamCanHold(group.count, length)))
            return Fail("16\n");
        group.codedIds.Free();
        group.codedIds.SetCount(length, nullptr, true);
        return in.ReadBytes(group.codedIds.Data(), length) || Fail("16\n");
    }

    // Points the groups into the final pool and bounds their positions.
    void AttachGroups()
    {
        for (int g = 0; g < frame.particleGroups.Count(); ++g) {
            VisualData::PGroup& group = frame.particleGroups[g];
            group.AttachPool(frame.particlePool.Data());
            const float* position = group.channelPointers[ParticleChannel::kPosition];
            for (int i = 0; position != nullptr && i < group.count; ++i, position += 3)
                frame.particleBounds.IncludePoint(GlimraUtils::Vector(position[0], position[1], position[2]));
        }
    }

    VisualData& frame;
    InputFile in;
    const char* path;
    uint32_t seen = 0;  // bit t: tag t was read
};

}  // namespace

bool IFluidCore::VisualData::Load(const char* path, bool noWait)
{
    FreeChannels();
    ClearContent();
    bool loaded = false;
    if (path != nullptr) {
        if (std::strstr(path, ".ylk") != nullptr)
            loaded = Import(path, noWait);
        else if (std::strstr(path, ".f3d") != nullptr)
            loaded = ImportF3D(path, noWait) != 0;
        else if (std::strstr(path, ".vdb") != nullptr)
            loaded = ImportVDB(path, noWait) != 0;
    }
    fileName = loaded ? path : "";
    return loaded;
}

bool IFluidCore::VisualData::Import(const char* path, bool noWait)
{
    containerMotion.MakeZero();
    motionChange.MakeZero();
    inverseGridTransform.MakeIdentity();
    if (path == nullptr)
        return false;
    FILE* file = OpenForReading(path, noWait);
    if (file == nullptr) {
        // A frame not yet written is no fault; anything else at its name is.
        if (errno != ENOENT)
            LogPrintf("VisualData::Import %s: %s\n", path,
                      errno == ENODEV ? "not a regular file" : std::strerror(errno));
        return false;
    }
    bool read = CacheFileReader(*this, file, path).Read();
    std::fclose(file);
    return read;
}
