#include "foundation/cache/SaveCacheFrame.h"

#include <string>

#include "foundation/Log.h"
#include "foundation/cache/CacheFileNames.h"

int SaveCacheFrame(const IFluidCore::VisualData& frame, const char* prefix, int32_t channelBits, int ticksPerFrame)
{
    if (ticksPerFrame <= 0 || prefix == nullptr) {
        LogPrintf("SaveCacheFrame: no frame length (%d ticks) or no prefix\n", ticksPerFrame);
        return 0;
    }
    int32_t n = frame.time / ticksPerFrame;
    std::string sequence = WithForwardSlashes(prefix);
    std::string path = SequenceFrameName(sequence, n, "ylk");
    LogPrintf("save frame %d  <<<<<<<<<<<<<<<<<<<<<<<<<<<< frame <<<<<<<<<<<<<<<<<< \n", n);
    if (frame.Write(path.c_str(), channelBits))
        return 1;
    CreatePathFolders(sequence.c_str());
    return frame.Write(path.c_str(), channelBits) ? 1 : 0;
}
