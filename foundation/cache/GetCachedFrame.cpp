/*
 * Resolves the frame to a file name on every call, then looks for that name in two static slots
 * and loads only on a miss.
 */
#include "foundation/cache/GetCachedFrame.h"

#include "foundation/cache/KindralEnum.h"

IFluidCore::VisualData* GetCachedFrame(const char* prefix, int frameNumber)
{
    static IFluidCore::VisualData slots[2];
    static int lastLoaded = 1;  // so the first file goes into slot 0

    KindralEnum::EnumFiles files(frameNumber, true);
    if (!files.Scan(prefix, "ylk") || files.foundName.empty())
        return nullptr;
    for (IFluidCore::VisualData& slot : slots)
        if (slot.fileName == files.foundName.c_str())
            return &slot;
    // Hits leave this index alone: with A in slot 0 and B in slot 1, C replaces A even if A was
    // just returned.
    lastLoaded = 1 - lastLoaded;
    IFluidCore::VisualData& slot = slots[lastLoaded];
    slot.Load(files.foundName.c_str(), true);
    return &slot;
}
