#pragma once

#include "platform/maxsdk/sdk/ParamBlock2.h"

// Rows of the texture maps' parameter tables.
namespace texture_rows {

inline ParamDef Row(ParamID id, const wchar_t* name, ParamType2 type, PB2Value value, int flags = 0)
{
    ParamDef def{id, name, type, std::move(value)};
    def.flags = flags;
    return def;
}

// A row whose range the dialog's spinner keeps to.
inline ParamDef Ranged(ParamDef def, float low, float high)
{
    def.rangeMin = low;
    def.rangeMax = high;
    def.declaresRange = true;
    return def;
}

}  // namespace texture_rows
