#include "foundation/prt/WritePRT.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "foundation/FopenUtf8.h"
#include "foundation/Log.h"
#include "foundation/prt/PrtCompress.h"
#include "foundation/prt/PrtFormat.h"

namespace PrtIO {

namespace {

struct StoredChannel {
    PRTChannelDefinition definition;
    int id;
    bool isPosition;
};

// Room for the widest value a group gives (GetChannelSize).
constexpr size_t kValueBytes = 64;

// The channels to store, each at the running offset; returns the record size.
int64_t LayOutChannels(IKindralisPrtGroup& group, const iArray<int>& ids, std::vector<StoredChannel>& channels)
{
    int64_t offset = 0;
    for (int k = 0; k < ids.Count(); ++k) {
        const int id = ids[k];
        if (!IsWritableChannel(id) || !group.HasChannel(id))
            continue;
        StoredChannel channel{MakeChannelDefinition(id), id, false};
        channel.definition.offset = int32_t(offset);
        channel.isPosition = strcasecmp(channel.definition.name, "Position") == 0;
        offset += channel.definition.ByteSize();
        channels.push_back(channel);
    }
    return offset;
}

// Every value starts from zero bytes, so one the group fails to give never
// carries the previous particle's.
void FillRecords(IKindralisPrtGroup& group, int count, const std::vector<StoredChannel>& channels,
                 int64_t recordSize, const GlimraUtils::Transform& tm, int* errorFlags, unsigned char* block)
{
    for (int i = 0; i < count; ++i) {
        unsigned char* record = block + int64_t(i) * recordSize;
        for (const StoredChannel& channel : channels) {
            alignas(8) unsigned char value[kValueBytes] = {};
            if (!group.GetChannelValue(i, channel.id, value))
                errorFlags[channel.id] = 1;
            else if (channel.isPosition) {
                GlimraUtils::Vector p;
                std::memcpy(&p, value, sizeof p);
                p = tm.PointTransform(p);
                std::memcpy(value, &p, sizeof p);
            }
            std::memcpy(record + channel.definition.offset, value, size_t(channel.definition.ByteSize()));
        }
    }
}

// Numbers the temporaries of this process.
std::atomic<unsigned> temporaryCounter{0};

// The file being written: a temporary beside the target, flushed to the
// disk and renamed over the target once whole, so that a failure or a kill
// never leaves a cut file under the target's name and an earlier file stays
// until the new one replaces it. A target that exists and is not a regular
// file (a link, a FIFO, a device, a folder) is refused, never written
// through.
class OutputFile {
public:
    explicit OutputFile(const char* path) : path(path)
    {
        struct stat info;
        if (lstat(path, &info) == 0 && !S_ISREG(info.st_mode)) {
            refused = true;
            return;
        }
        temporary = std::string(path) + "." + std::to_string(getpid()) + "." +
                    std::to_string(temporaryCounter.fetch_add(1)) + ".tmp";
        file = FopenUtf8(temporary.c_str(), "wbx");
        openError = errno;
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { Discard(); }

    bool IsOpen() const { return file != nullptr; }
    // Why the file did not open.
    const char* OpenError() const { return refused ? "not a regular file" : std::strerror(openError); }

    bool Write(const void* data, size_t size) { return size == 0 || std::fwrite(data, 1, size, file) == size; }

    bool Close()
    {
        FILE* closing = file;
        file = nullptr;
        bool whole = std::fflush(closing) == 0 && fsync(fileno(closing)) == 0;
        const int reason = errno;
        whole = std::fclose(closing) == 0 && whole;
        if (whole && std::rename(temporary.c_str(), path) == 0)
            return true;
        if (!whole)
            errno = reason;
        Remove();
        return false;
    }

    void Discard()
    {
        if (file == nullptr)
            return;
        int reason = errno;
        std::fclose(file);
        file = nullptr;
        Remove();
        errno = reason;
    }

private:
    void Remove()
    {
        int reason = errno;
        std::remove(temporary.c_str());
        errno = reason;
    }

    const char* path;
    std::string temporary;
    FILE* file = nullptr;
    bool refused = false;
    int openError = 0;
};

int Fail(const char* path, const char* why)
{
    LogPrintf("PrtIO::WritePRT cannot write %s: %s\n", path, why);
    return 0;
}

bool WriteTable(OutputFile& out, int64_t count, const std::vector<StoredChannel>& channels)
{
    const PRTHeader header = MakeHeader(count);
    const int32_t words[3] = {kReservedWord, int32_t(channels.size()), kChannelDefinitionLength};
    if (!out.Write(&header, sizeof header) || !out.Write(words, sizeof words))
        return false;
    for (const StoredChannel& channel : channels)
        if (!out.Write(&channel.definition, sizeof channel.definition))
            return false;
    return true;
}

}  // namespace

int WritePRT(const char* path, IKindralisPrtGroup* group, const iArray<int>& channelIds,
             const GlimraUtils::Transform& tm, int* errorFlags)
{
    if (path == nullptr || group == nullptr || channelIds.Count() == 0)
        return 0;
    OutputFile out(path);
    if (!out.IsOpen())
        return Fail(path, out.OpenError());

    const int count = std::max(group->GetCount(), 0);
    std::vector<StoredChannel> channels;
    const int64_t recordSize = LayOutChannels(*group, channelIds, channels);
    if (recordSize > INT32_MAX)
        return Fail(path, "particle records too large");
    const uint64_t blockSize = uint64_t(count) * uint64_t(recordSize);
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[blockSize]);
    if (!block)
        return Fail(path, "not enough memory for the particles");
    FillRecords(*group, count, channels, recordSize, tm, errorFlags, block.get());

    std::vector<unsigned char> body;
    const bool compressed = Compress(block.get(), blockSize, body);
    block.reset();
    if (!compressed)
        return Fail(path, "cannot compress the particles (not enough memory)");
    if (!WriteTable(out, count, channels) || !out.Write(body.data(), body.size()) || !out.Close())
        return Fail(path, std::strerror(errno));
    return 1;
}

}  // namespace PrtIO
