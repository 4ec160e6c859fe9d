/*
 * Empties a frame slot, clearing its load record before its data.
 */
#include "foundation/cache/KindralFrameData.h"

void KindralFrameData::Reset()
{
    loadedTime = kNothingLoaded;
    loadedPattern = "";
    ClearContent();
    FreeChannels();
    FreeBlendOffsets();
}
