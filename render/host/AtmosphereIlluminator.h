#pragma once

#include <cstdint>

#include "platform/maxsdk/sdk/ShadeContext.h"
#include "render/bridge/Illuminator.h"
#include "render/host/LightQueryContext.h"

// The volume shader's questions on an atmospheric's ray segment. With a
// context of the Glimra renderer bound they are the bridge's answers;
// under any other renderer the host's shade context of the ray and the
// lights it lists answer them. One lives on the stack of one shade call.
class AtmosphereIlluminator : public CGlimraBridge::Illuminator {
public:
    // context: the Glimra renderer's context of the ray, or null.
    AtmosphereIlluminator(ShadeContext& sc, GlimraUtils::GlimraContext* context);

    void Illuminate(GlimraUtils::Color& out, const GlimraUtils::Vector& p, const GlimraUtils::Color& diffuse,
                    GlimraUtils::Vector* dirOut) override;
    // Without a renderer context: drawn from the segment's own sequence,
    // so a pixel's value never depends on which thread shades it.
    float Random() override;
    void SetShader(VolumeShader* s) override;
    // Without a renderer context: the camera's axes in world space turned
    // across the ray and scaled by its cone angle, as direction
    // differentials; computed on the first call, zero point differentials.
    void GetRayDifferentials(GlimraUtils::Vector& dPdx, GlimraUtils::Vector& dPdy, GlimraUtils::Vector& dDdx,
                             GlimraUtils::Vector& dDdy) override;
    // Without a renderer context: the camera of the shade context's render;
    // nothing when the shade context belongs to no render.
    void GetCameraInfo(CGlimraBridge::CameraInfo& info) override;

    ShadeContext& Parent() { return sc_; }

protected:
    // Whether the host light is one of the shader's own fire lights, which
    // must not light a volume that carries their light in its
    // self-illumination map.
    virtual bool IsOwnLight(VolumeShader& /*shader*/, LightDesc& /*light*/) { return false; }

private:
    void IlluminateFromHost(GlimraUtils::Color& out, const GlimraUtils::Vector& p, const GlimraUtils::Color& diffuse,
                            GlimraUtils::Vector* dirOut);
    GlimraUtils::Vector WorldDirection(const Point3& camera);

    ShadeContext& sc_;
    LightQueryContext query_;
    uint32_t randomState_;
    bool differentialsMade_ = false;
    GlimraUtils::Vector differentials_[4];
};
