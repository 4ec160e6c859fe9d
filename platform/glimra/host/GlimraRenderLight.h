#pragma once

#include <cstdint>

#include "foundation/Color.h"
#include "platform/maxsdk/sdk/BaseInterface.h"

namespace GlimraUtils {

class BRDFSampler;
class GlimraContext;
class GlimraCore;
class LightSampler;

// The id under which a host light's render-time descriptor
// (LightDesc::GetInterface) offers the renderer a light of its own kind.
constexpr Interface_ID kGlimraRenderLightInterface{0xFFFF, 0x12122005};

// A light the renderer inside the host evaluates as one of its own: it
// is told when a render begins and ends (on the control thread), and its
// other operations are called from the render threads at once.
class GlimraRenderLight : public BaseInterface {
public:
    Interface_ID GetID() override { return kGlimraRenderLightInterface; }
    virtual void renderBegin(GlimraCore& core) = 0;
    virtual void renderEnd(GlimraCore&) {}
    // Light through brdf at the context's hit, shadows included.
    virtual Color illuminate(GlimraContext& context, BRDFSampler& brdf, void* extra) = 0;
    virtual void sampleEmission(GlimraContext& context, float scale) = 0;
    virtual int32_t isPhotonSource() { return 0; }
    virtual void getExtent(float& nearDistance, float& farDistance) { nearDistance = farDistance = 1e18f; }
    virtual void getFalloffDistance(float& distance) { distance = 1e18f; }
    // A sampler of the light at the context's hit, or null.
    virtual LightSampler* newLightSampler(GlimraContext& context) = 0;
    virtual void deleteLightSampler(GlimraContext& context, LightSampler* sampler) = 0;
};

}  // namespace GlimraUtils
