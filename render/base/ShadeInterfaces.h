#pragma once

#include <cstdint>

#include "foundation/Vector.h"
#include "platform/glimra/sdk/BSDFInterface.h"
#include "platform/glimra/sdk/InterfaceIds.h"
#include "platform/glimra/sdk/LightInterface.h"
#include "platform/glimra/sdk/ObjectShadeInstance.h"
#include "platform/glimra/sdk/PluginBase.h"

// The interface parts of shading objects, with their ids and names. Each
// part's owner answers getPlugin; the parts themselves keep no state.

namespace GlimraUtils {

class GlimraContext;

// The shade-data object: a plug-in base whose parts follow it.
class GlimraShadeData : public PluginBase {};

// The shade-instance object.
class GlimraShadeInstance : public PluginBase {};

// Values a shade-data object offers its hits.
class DefaultGlimraShadeData : public PluginInterface {
public:
    InterfaceId getInterfaceID() const override { return InterfaceIds::kDefaultShadeData; }
    // Slots 5 and 6.
    virtual int32_t getShadeValueA() = 0;
    virtual int32_t queryShadingObject(void* argument) = 0;
    // Slot 7: 1.
    virtual int32_t getShadeFlag();
    // Slot 8: 0.
    virtual int32_t getShadeValueB();
    // Slot 9: what slot 5 answers.
    virtual int32_t getLightShadeValue();
    // Slot 10: the value of a user attribute, or null (none by default).
    virtual const char* getUserAttributeValue(const char* name);
};

// Where a hit is, in world space.
class DefaultGlimraShadeInstance : public PluginInterface {
public:
    InterfaceId getInterfaceID() const override { return InterfaceIds::kDefaultShadeInstance; }
    // Slots 5 to 8.
    virtual Vector GetHitPoint(const GlimraContext& context) = 0;
    virtual Vector GetHitNormal(const GlimraContext& context) = 0;
    virtual Vector GetShadingNormal(const GlimraContext& context) = 0;
    virtual Vector GetSurfaceNormal(const GlimraContext& context) = 0;
};

// The undisplaced surface under a hit.
class ReferencedSurface : public PluginInterface {
public:
    InterfaceId getInterfaceID() const override { return InterfaceIds::kReferencedSurface; }
    const char* getInterfaceName() const override { return "EXT_REFERENCED_SURFACE"; }
    // Slot 5.
    virtual Vector GetReferencePoint(const GlimraContext& context) = 0;
};

}  // namespace GlimraUtils
