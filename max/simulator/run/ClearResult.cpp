/*
 * Drops the player's loaded frame and, when asked to clear files, deletes cached frames from disk.
 * The scan under the cache prefix hands each match to a local enumerator, which removes it only if
 * its name parses as a frame and its number passes the limit.
 */
#include <cstdio>
#include <cstring>

#include "foundation/cache/CacheFileNames.h"
#include "foundation/cache/KindralEnum.h"
#include "max/simulator/Simulator.h"

namespace {

// A frame file's name ends in "_N" or "_N.ext", N a decimal frame number;
// prefix_notes.txt or prefix_12b.txt is the user's, not the cache's.
bool NamesAFrame(const char* path)
{
    const char* p = FindLastUnderscore(path);
    if (p == nullptr)
        return false;
    ++p;
    if (*p == '-')
        ++p;
    const char* digits = p;
    while (*p >= '0' && *p <= '9')
        ++p;
    // At least one digit must be followed by the end or a dot: "_-12.ext" passes, "_12b.ext" and
    // "_.ext" do not.
    return p != digits && (*p == '\0' || *p == '.');
}

}  // namespace

void CSimulator::NodeExtender::ClearResult(int clearFlags, int limitFrame)
{
    if (player.current)
        player.current->FreeChannels();
    // Cleared even when the files are kept, since the frame's channels were just freed.
    player.current = nullptr;
    if (!(clearFlags & kClearFiles))
        return;

    class Enumerator : public KindralEnum::EnumFiles {
    public:
        Enumerator(int clearFlags, int limitFrame)
            : EnumFiles(KindralEnum::kAnyFrame, true),
              limitFrame_(limitFrame),
              clearFlags_(clearFlags)
        {
        }
        int32_t OnFile(const char* path, const char* ext) override
        {
            const int32_t frame = EnumFiles::OnFile(path, ext);
            // With limitFrame 20, frame 20 stays and 21 goes; kClearAll ignores the limit.
            if (frame != kNoFrameNumber && NamesAFrame(path) && (frame > limitFrame_ || (clearFlags_ & kClearAll)))
                std::remove(path);  // one that cannot go stays
            return frame;
        }

    private:
        int limitFrame_;
        int clearFlags_;
    };

    const std::string prefix = GetCachePath(false, false);
    if (prefix.empty())
        return;
    Enumerator erase(clearFlags, limitFrame);
    erase.Scan(prefix.c_str(), "*");
}
