#include "foundation/cache/LoadCacheFrame.h"

#include "foundation/cache/KindralEnum.h"

int LoadCacheFrame(int frameNumber, const char* pattern, IFluidCore::VisualData* frame, bool noWait, bool exact)
{
    if (frame == nullptr)
        return 0;
    frame->FreeChannels();
    frame->ClearContent();
    frame->fileName = "";  // no file's name on a frame that holds none
    KindralEnum::EnumFiles files(frameNumber, exact);
    // A .ylk sequence that holds no file for the frame (in exact mode) gives
    // way to the foreign formats, as if it were not there.
    files.Scan(pattern, "ylk");
    if (files.foundName.empty() && !files.FindFrame(pattern, "f3d") && !files.FindFrame(pattern, "vdb"))
        return 0;
    if (frame->Load(files.foundName.c_str(), noWait))
        return 1;
    // A broken file may have left part of itself behind.
    frame->FreeChannels();
    frame->ClearContent();
    return 0;
}
