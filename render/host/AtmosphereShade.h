#pragma once

#include "foundation/Color.h"
#include "platform/maxsdk/sdk/MaxTypes.h"
#include "shading/VolumeShader.h"

class AtmosphereIlluminator;

// One segment of an atmospheric's ray (camera space, p0 to p1) through
// every volume of the list at once, folded into colour and trans as the
// host asks of an atmospheric. A shadow query leaves colour alone and
// only lowers trans; without a renderer context it runs from p1 to p0,
// from the lit point towards the light.
void ShadeAtmosphereSegment(AtmosphereIlluminator& illuminator, const Point3& p0, const Point3& p1,
                            GlimraUtils::Color& colour, Point3& trans, bool shadow, float time,
                            VolumeShader* const* volumes, int count);
