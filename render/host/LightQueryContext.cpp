/*
 * Starts a light query with the render, time and ray level of its parent.
 */
#include "render/host/LightQueryContext.h"

LightQueryContext::LightQueryContext(ShadeContext& parent) : parent_(parent)
{
    globContext = parent.globContext;
    t = parent.CurTime();
    mode = SCMODE_NORMAL;
    doMaps = false;
    filterMaps = false;
    shadow = true;
    rayLevel = parent.rayLevel;
}
