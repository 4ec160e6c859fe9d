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
};
