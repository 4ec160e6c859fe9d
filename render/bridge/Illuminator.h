#pragma once

#include <cstdint>

#include "foundation/Color.h"
#include "foundation/Vector.h"
#include "platform/glimra/sdk/RenderChannelType.h"
#include "render/bridge/VolumeShadeData.h"
#include "shading/Illuminator.h"

namespace GlimraUtils {
class GlimraContext;
}

namespace CGlimraBridge {

class Bridge;

// The renderer's camera as the volume shader's effects read it.
struct CameraInfo {
    int32_t valid = 0;
    GlimraUtils::Vector right{0, 0, 0};
    GlimraUtils::Vector up{0, 0, 0};
    GlimraUtils::Vector forward{0, 0, 0};
    GlimraUtils::Vector position{0, 0, 0};
    float pixelAngle = 0.0f;  // radians per pixel across the image
    float distance = 0.0f;    // from the camera to the point it looks at
};

// The renderer side of the volume shader's light queries: it answers them
// on the renderer context of the ray being marched, which it is bound to,
// and collects the render channels of that ray. One lives in every march
// record; the record's thread alone uses it.
class Illuminator : public VolumeShader::Illuminator {
public:
    // Bits of `requests` that the bridge sets and reads, beside the channel
    // presence bits ElementBit(k) of the accumulators below.
    static constexpr uint32_t kInContext = 0x01;  // query the bound context itself, no clone
    static constexpr uint32_t kFixedLevel = kLightCacheCell;
    static constexpr uint32_t kCustomA = ElementBit(kAccNormal);
    static constexpr uint32_t kCustomB = ElementBit(kAccCustom);
    static constexpr uint32_t kCustomC = kNormalizeDepth;
    static constexpr uint32_t kOwnShader = kFromOwnVolume;
    static constexpr uint32_t kIndirectRay = kLightingSuppressed;
    static constexpr uint32_t kShadowRay = kTransmittanceOnly;
    // Bits of `excludeMask` that mirror the ray's type.
    static constexpr int32_t kExcludeCamera = 0x20;
    static constexpr int32_t kExcludeType1 = 0x40;
    static constexpr int32_t kExcludeType2 = 0x80;

    static constexpr int kFlushedChannels = 10;
    // The render channel of each accumulator up to kAccVelocity.
    static constexpr int32_t kChannelIds[kAccVelocity + 1] = {
        GlimraUtils::kChannelDirectLighting, GlimraUtils::kChannelLighting,
        GlimraUtils::kChannelRawDirectLighting, GlimraUtils::kChannelRawLighting,
        GlimraUtils::kChannelShadow, GlimraUtils::kChannelRawShadow,
        GlimraUtils::kChannelGlobalIllumination, GlimraUtils::kChannelRawGlobalIllumination,
        GlimraUtils::kChannelDiffuseFilter, GlimraUtils::kChannelSelfIllumination,
        GlimraUtils::kChannelVelocity};

    Illuminator() = default;
    // Bound to a shading context from the start, with the scene's unit
    // scale beside it.
    Illuminator(GlimraUtils::GlimraContext& bound, float scale) : context(&bound), sceneScale(scale) {}

    // --- The volume shader's queries.
    void Illuminate(GlimraUtils::Color& out, const GlimraUtils::Vector& p, const GlimraUtils::Color& diffuse,
                    GlimraUtils::Vector* dirOut) override;
    int Depth() override;
    float Random() override;
    void SetShader(VolumeShader* s) override;
    void AttenuateInMedium(GlimraUtils::Color& c, const CGlimraBridge::RayData& rd) override;

    // --- The bridge's side of a ray.
    // Derives the mode bits of the bound context's ray.
    void SetupFlags();
    // The exclusion bits that mirror the ray's type.
    void SetTypeExclusions();
    // Clears the accumulators and finds which channels the render keeps.
    void BeginChannels(bool withLighting);
    // Writes the accumulators of the channels found by BeginChannels.
    void FlushChannels();
    // Clears every accumulator, the normal and the custom values.
    void ClearAccumulators();
    // Fills the channels of light lit scattered at a hit from the light sum.
    void ScatterChannels(const GlimraUtils::Color& lit);
    // The position and direction derivatives of the ray from the camera.
    virtual void GetRayDifferentials(GlimraUtils::Vector& dPdx, GlimraUtils::Vector& dPdy, GlimraUtils::Vector& dDdx,
                                     GlimraUtils::Vector& dDdy);
    virtual void GetCameraInfo(CameraInfo& info);

    // Copies everything but the object's identity.
    void CopyStateFrom(const Illuminator& other);
    // Tells the illuminator the bridge of a shader it will be given, so
    // that no shading call has to find it.
    void BindBridge(Bridge* bridge);

    GlimraUtils::GlimraContext* context = nullptr;
    float sceneScale = 1.0f;  // scene units per metre of the renderer's settings
    VolumeShadeData shadeData;
    int32_t customA = -1;  // fragment-writer indices of the custom channels, -1 none
    int32_t customB = -1;
    int32_t customC = -1;

private:
    static constexpr int kBoundPairs = 4;
    VolumeShader* boundShader[kBoundPairs] = {};
    Bridge* boundBridge[kBoundPairs] = {};
    int nextPair = 0;

    // The bridge of a shader, from the bound pairs; a shader met first is
    // cast once and its pair kept, replacing the oldest when all are taken.
    Bridge* BridgeFor(VolumeShader* s);
    void KeepPair(VolumeShader* s, Bridge* b);

    GlimraUtils::GlimraContext* QueryContext(const GlimraUtils::Vector& p, Bridge* bridge);
    void WriteCustomNormal();
};

// The bridge that a shader is part of, or null.
Bridge* BridgeOf(VolumeShader* shader);
// Whether the context's current object is shader s (or b, its bridge): a
// sample of that volume, or a light query made for one.
bool IsCurrentObject(const GlimraUtils::GlimraContext& c, VolumeShader* s, Bridge* b);

}  // namespace CGlimraBridge
