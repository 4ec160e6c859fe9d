#pragma once

#include "foundation/Color.h"
#include "platform/maxsdk/sdk/SpecialFX.h"

class ShadeContext;

// An atmospheric effect of the scene; the scene owns its effects. A
// renderer hands it every ray segment it traces, from any of its threads.
class Atmospheric : public SpecialFX {
public:
    SClass_ID SuperClassID() override { return ATMOSPHERIC_CLASS_ID; }
    // Folds the segment p0 to p1 (camera space; p0 nearer the eye, or for
    // a shadow query nearer the light) into colour, the light arriving at
    // p0 from behind the segment, and into trans, the fraction that passes,
    // per channel. background: the segment ends at no surface.
    virtual void Shade(ShadeContext&, const Point3& /*p0*/, const Point3& /*p1*/, GlimraUtils::Color& /*colour*/,
                       Point3& /*trans*/, bool /*background*/ = false)
    {
    }
};
