#pragma once

#include <cstdint>

#include "foundation/Color.h"
#include "platform/glimra/sdk/InterfaceIds.h"
#include "platform/glimra/sdk/PluginBase.h"

namespace GlimraUtils {

class BRDFSampler;
class GlimraContext;
class LightSampler;

// A light as the renderer's light evaluation sees it, in slot order. The
// renderer's own lights and plug-in lights share it.
class LightInterface : public PluginInterface {
public:
    InterfaceId getInterfaceID() const override { return InterfaceIds::kLight; }
    const char* getInterfaceName() const override { return "EXT_LIGHT"; }

    // Slot 5: light through brdf at the context's hit, shadows included.
    virtual Color illuminate(GlimraContext& context, BRDFSampler& brdf, void* extra) = 0;
    // Slot 6.
    virtual int32_t isPhotonSource() { return 0; }
    // Slot 7.
    virtual int32_t getNumEmissionSamples() = 0;
    // Slot 8.
    virtual void sampleEmission(GlimraContext& context, float scale) = 0;
    // Slot 9: the near and far extent of the light's reach.
    virtual void getExtent(float& nearDistance, float& farDistance)
    {
        nearDistance = 1e18f;
        farDistance = 1e18f;
    }
    // Slot 10.
    virtual void getFalloffDistance(float& distance) { distance = 1e18f; }
    // Slot 11: a sampler of the light at the context's hit, or null when
    // the light has none (then illuminate is its only evaluation).
    virtual LightSampler* newLightSampler(GlimraContext& context)
    {
        (void)context;
        return nullptr;
    }
    // Slot 12: gives back a sampler of newLightSampler; null is ignored.
    virtual void deleteLightSampler(GlimraContext& context, LightSampler* sampler)
    {
        (void)context;
        (void)sampler;
    }
};

// The lights that shade one object.
struct LightList {
    LightInterface** lights = nullptr;
    int32_t count = 0;
};

// The light list of a shade data: a hit whose shade data answers one is lit
// by its lights only.
class LightListInterface : public PluginInterface {
public:
    InterfaceId getInterfaceID() const override { return InterfaceIds::kLightList; }
    const char* getInterfaceName() const override { return "EXT_LIGHT_LIST"; }
    // Slot 5.
    virtual LightList* getLightList() = 0;
};

}  // namespace GlimraUtils
