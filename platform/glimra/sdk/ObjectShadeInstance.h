#pragma once

#include "foundation/DVector.h"
#include "foundation/Vector.h"
#include "platform/glimra/sdk/InterfaceIds.h"
#include "platform/glimra/sdk/PluginBase.h"

namespace GlimraUtils {

class GlimraContext;

// Where a hit is, in the space of the object hit, and how fast the object
// moves there; the renderer asks a hit's shade instance for it.
class ObjectShadeInstance : public PluginInterface {
public:
    InterfaceId getInterfaceID() const override { return InterfaceIds::kObjectShadeInstance; }
    // Slots 5 to 11.
    virtual Vector GetObjectHitPoint(const GlimraContext& context) = 0;
    virtual Vector WorldToObjectVector(const GlimraContext& context, const Vector& v) = 0;
    virtual Vector WorldToObjectPointAtTime(const GlimraContext& context, const Vector& p) = 0;
    virtual Vector ObjectToWorldVector(const GlimraContext& context, const Vector& v) = 0;
    virtual Vector ObjectToWorldPoint(const GlimraContext& context, const Vector& p) = 0;
    // The velocity of what was hit, at the hit: world units per frame.
    virtual Vector GetHitVelocity(const GlimraContext& context) = 0;
    virtual DVector GetWorldHitPoint(const GlimraContext& context) = 0;
};

}  // namespace GlimraUtils
