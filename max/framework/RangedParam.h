#pragma once

#include "platform/maxsdk/sdk/ParamBlock2.h"

// A block table row with the range its rollout offers declared.
inline ParamDef Ranged(ParamDef def, float low, float high)
{
    def.rangeMin = low;
    def.rangeMax = high;
    def.declaresRange = true;
    return def;
}
