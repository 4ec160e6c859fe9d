#pragma once

#include <cstdint>

#include "foundation/Color.h"
#include "foundation/Vector.h"

namespace GlimraUtils {

class GlimraContext;

// A surface's response to light, as the renderer's light evaluation asks
// for it: the light a unit of incoming light from dirToLight sends back
// along the context's ray, cosine included.
class BRDFSampler {
public:
    virtual ~BRDFSampler() = default;
    virtual Color eval(const GlimraContext& context, const Vector& dirToLight) = 0;
    // One light sample through the BRDF: lit is the light's colour behind
    // its shadows, unlit without them, p the light's sampling probability;
    // flags bit 0 asks for the diffuse part. The default reflects eval of lit.
    virtual Color& evalLightSample(Color& out, const GlimraContext& context, const Vector& dirToLight, Color& lit,
                                   Color& unlit, float p, int32_t flags)
    {
        (void)unlit, (void)p, (void)flags;
        out = eval(context, dirToLight) * lit;
        return out;
    }
    // Scales what the current light has left in the BRDF.
    virtual void multiplyLight(float) {}
    // The current light has delivered all its samples.
    virtual void lightFinished() {}

    // The next sampling number in [0, 1) of the context's sample stream
    // (dimension selects the stream).
    static float getDMCParam(GlimraContext& context, int dimension);
};

// Lambert reflection of a colour about the context's shading normal.
class LambertBRDF final : public BRDFSampler {
public:
    explicit LambertBRDF(const Color& albedo) : albedo(albedo) {}
    Color eval(const GlimraContext& context, const Vector& dirToLight) override;
    // It has a diffuse part only: a request for the specular part alone
    // gets black.
    Color& evalLightSample(Color& out, const GlimraContext& context, const Vector& dirToLight, Color& lit,
                           Color& unlit, float p, int32_t flags) override;

private:
    Color albedo;
};

}  // namespace GlimraUtils
