#include "foundation/cache/ChildImport.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "foundation/Log.h"
#include "foundation/MemoryStatus.h"

namespace {

// What the child writes: this header, then per channel its id and
// nx * ny * nz floats. Both ends are the same program.
struct FrameHeader {
    int32_t result;
    int32_t nx, ny, nz;
    GlimraUtils::Transform transform;
    int32_t channelCount;
};

// No importer hands over more channels than a frame has slots for, and far
// fewer than this.
constexpr int32_t kMostChannels = 256;
// Every channel array ends in zeroed floats past its cells, as decoded ones do.
constexpr int64_t kChannelSlack = 4;

bool WriteAll(int fd, const void* bytes, size_t size)
{
    const char* at = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t n = write(fd, at, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        size -= size_t(n);
    }
    return true;
}

bool ReadAll(int fd, void* bytes, size_t size)
{
    char* at = static_cast<char*>(bytes);
    while (size > 0) {
        const ssize_t n = read(fd, at, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        size -= size_t(n);
    }
    return true;
}

// nx * ny * nz, or -1 for a size no frame has.
int64_t CellsOf(int32_t nx, int32_t ny, int32_t nz)
{
    if (nx < 0 || ny < 0 || nz < 0)
        return -1;
    const int64_t cells = int64_t(nx) * ny * nz;
    return cells > INT32_MAX ? -1 : cells;
}

// The child imports and writes; it ends without the parent's exit handlers,
// which are not its own to run, and leaves whatever the importer built to
// the end of the process.
[[noreturn]] void RunChild(ImportFrameEntry entry, const char* path, int out)
{
    dup2(STDERR_FILENO, STDOUT_FILENO);
    FrameImportData data;
    int32_t result = 0;
    try {
        result = entry(path, &data, 0);
    } catch (...) {
        std::fprintf(stderr, "the importer of %s threw\n", path);
        result = 0;
    }
    const int64_t cells = CellsOf(data.nx, data.ny, data.nz);
    const bool frame = result != 0 && cells >= 0;
    const FrameHeader header{result, data.nx, data.ny, data.nz, data.transform, frame ? data.channels.Count() : 0};
    bool written = WriteAll(out, &header, sizeof header);
    for (ChannelMap::Iterator it = data.channels.begin(); written && frame && it != data.channels.end(); ++it) {
        const int32_t id = it.Key();
        written = WriteAll(out, &id, sizeof id) && WriteAll(out, it.Value(), size_t(cells) * sizeof(float));
    }
    _exit(written ? 0 : 1);
}

void FreeChannels(ChannelMap& channels)
{
    for (ChannelMap::Iterator it = channels.begin(); it != channels.end(); ++it)
        delete[] it.Value();
    channels.Clear();
}

// One channel array of the child's frame, or null when the memory cannot
// hold it or the record ends early.
float* ReadChannel(int in, int64_t cells)
{
    const uint64_t bytes = uint64_t(cells + kChannelSlack) * sizeof(float);
    if (bytes > GetAvailableMemoryMB() << 20)
        return nullptr;
    float* values = new (std::nothrow) float[size_t(cells + kChannelSlack)];
    if (values == nullptr)
        return nullptr;
    std::memset(values + cells, 0, size_t(kChannelSlack) * sizeof(float));
    if (!ReadAll(in, values, size_t(cells) * sizeof(float))) {
        delete[] values;
        return nullptr;
    }
    return values;
}

// The child's frame into data; false, with no channel left in data, when
// the record is not a whole frame's.
bool ReadFrame(int in, FrameImportData& data, int32_t& result)
{
    FrameHeader header{};
    if (!ReadAll(in, &header, sizeof header))
        return false;
    const int64_t cells = CellsOf(header.nx, header.ny, header.nz);
    if (cells < 0 || header.channelCount < 0 || header.channelCount > kMostChannels)
        return false;
    for (int32_t c = 0; c < header.channelCount; ++c) {
        int32_t id = 0;
        float* values = ReadAll(in, &id, sizeof id) ? ReadChannel(in, cells) : nullptr;
        if (values == nullptr || !data.channels.Insert(id, values)) {
            delete[] values;
            FreeChannels(data.channels);
            return false;
        }
    }
    result = header.result;
    if (result != 0) {
        data.nx = header.nx;
        data.ny = header.ny;
        data.nz = header.nz;
        data.transform = header.transform;
    }
    return true;
}

int WaitFor(pid_t child)
{
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

void Report(const char* importer, const char* path, const std::string& why)
{
    std::fprintf(stderr, "%s: %s: %s\n", importer, path, why.c_str());
    LogPrintf("%s: %s: %s\n", importer, path, why.c_str());
}

std::string EndOf(int status)
{
    if (status == -1)
        return "the import's end could not be told";
    if (WIFSIGNALED(status))
        return "the import ended by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) +
               ")";
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        return "the import ended with exit status " + std::to_string(WEXITSTATUS(status));
    return "the import handed over no whole frame";
}

}  // namespace

int ImportInChildProcess(ImportFrameEntry entry, const char* importer, const char* path, FrameImportData& data)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        Report(importer, path, std::string("cannot start the import: ") + std::strerror(errno));
        return 0;
    }
    std::fflush(nullptr);  // the child must not write this process's buffered output again
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        RunChild(entry, path, ends[1]);
    }
    close(ends[1]);
    if (child < 0) {
        Report(importer, path, std::string("cannot start the import: ") + std::strerror(errno));
        close(ends[0]);
        return 0;
    }
    int32_t result = 0;
    const bool read = ReadFrame(ends[0], data, result);
    close(ends[0]);  // a child still writing ends on the closed pipe
    // A host that ignores SIGCHLD leaves no status to wait for; a whole
    // record was written in full before the child ended.
    const int status = WaitFor(child);
    if (read && (status == -1 || (WIFEXITED(status) && WEXITSTATUS(status) == 0)))
        return result;
    FreeChannels(data.channels);
    data.nx = data.ny = data.nz = 0;
    Report(importer, path, EndOf(status));
    return 0;
}
