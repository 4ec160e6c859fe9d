#include "foundation/cache/LoadCacheFrame.h"

#include "foundation/cache/KindralEnum.h"

int LoadCacheFrame(int frameNumber, const char* pattern, IFluidCore::VisualData* frame, bool noWait, bool exact)
{
    if (frame == nullptr)
        return 0;
    frame->FreeChannels();
    frame->ClearContent();
    KindralEnum::EnumFiles files(frameNumber, exact);
    if (!files.Scan(pattern, "ylk") && !files.FindFrame(pattern, "f3d") && !files.FindFrame(pattern, "vdb"))
        return 0;
    return frame->Load(files.foundName.c_str(), noWait) ? 1 : 0;
}
