#include "foundation/cache/SaveCacheFrame.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "foundation/Log.h"
#include "foundation/cache/CacheFileNames.h"

namespace {

// Reads a run of decimal digits at text[at]; false when there is none or it
// does not fit a pid.
bool ReadNumber(const std::string& text, size_t& at, long long& value)
{
    size_t start = at;
    value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 10)
        value = value * 10 + (text[at++] - '0');
    return at > start && (at == text.size() || text[at] < '0' || text[at] > '9');
}

// The pid in a name of the writer's temporary files of this sequence,
// name_N.ylk.<pid>.<n>.tmp; 0 for any other name.
pid_t TemporaryOwner(const std::string& entry, const std::string& name)
{
    if (entry.compare(0, name.size(), name) != 0 || entry.size() <= name.size() || entry[name.size()] != '_')
        return 0;
    size_t at = name.size() + 1;
    long long frame = 0, pid = 0, serial = 0;
    if (!ReadNumber(entry, at, frame) || entry.compare(at, 5, ".ylk.") != 0)
        return 0;
    at += 5;
    if (!ReadNumber(entry, at, pid) || at >= entry.size() || entry[at++] != '.' ||
        !ReadNumber(entry, at, serial) || entry.compare(at, std::string::npos, ".tmp") != 0)
        return 0;
    return pid > 0 && pid <= INT32_MAX ? pid_t(pid) : 0;
}

// A kill leaves its temporary frame behind; a later write into the folder
// removes those of its own sequence whose writer no longer runs. Files of a
// running process (or one this process may not signal) stay.
void RemoveStaleTemporaries(const std::string& sequence)
{
    std::string folder, name;
    SplitPath(sequence, &folder, &name);
    DIR* listing = opendir(folder.empty() ? "." : folder.c_str());
    if (listing == nullptr)
        return;
    while (dirent* entry = readdir(listing)) {
        pid_t owner = TemporaryOwner(entry->d_name, name);
        if (owner == 0 || owner == getpid() || kill(owner, 0) == 0 || errno != ESRCH)
            continue;
        std::string path = folder + entry->d_name;
        if (unlink(path.c_str()) == 0)
            LogPrintf("SaveCacheFrame: removed %s, left by process %d\n", path.c_str(), int(owner));
    }
    closedir(listing);
}

}  // namespace

int SaveCacheFrame(const IFluidCore::VisualData& frame, const char* prefix, int32_t channelBits, int ticksPerFrame)
{
    if (ticksPerFrame <= 0 || prefix == nullptr) {
        LogPrintf("SaveCacheFrame: no frame length (%d ticks) or no prefix\n", ticksPerFrame);
        errno = EINVAL;
        return 0;
    }
    int32_t n = frame.time / ticksPerFrame;
    std::string sequence = WithForwardSlashes(prefix);
    std::string path = SequenceFrameName(sequence, n, "ylk");
    LogPrintf("save frame %d  <<<<<<<<<<<<<<<<<<<<<<<<<<<< frame <<<<<<<<<<<<<<<<<< \n", n);
    RemoveStaleTemporaries(sequence);
    if (frame.Write(path.c_str(), channelBits))
        return 1;
    CreatePathFolders(sequence.c_str());
    if (frame.Write(path.c_str(), channelBits))
        return 1;
    const int reason = errno;
    LogPrintf("SaveCacheFrame: cannot write %s: %s\n", path.c_str(), std::strerror(reason));
    errno = reason;
    return 0;
}
