#pragma once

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

    // The next sampling number in [0, 1) of the context's sample stream
    // (dimension selects the stream).
    static float getDMCParam(GlimraContext& context, int dimension);
};

// Lambert reflection of a colour about the context's shading normal.
class DiffuseBRDF final : public BRDFSampler {
public:
    explicit DiffuseBRDF(const Color& albedo) : albedo(albedo) {}
    Color eval(const GlimraContext& context, const Vector& dirToLight) override;

private:
    Color albedo;
};

}  // namespace GlimraUtils
