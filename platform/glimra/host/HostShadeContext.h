#pragma once

#include "platform/maxsdk/sdk/ShadeContext.h"

namespace GlimraUtils {

class GlimraContext;

// The class of the shade context the renderer hands host materials, maps
// and light descriptors; a descriptor that meets it may reach the render
// context it belongs to.
constexpr Class_ID kHostShadeContextClassID(0x777F469E, 0x4B0675F2);

// The host's shade context of a render context's hit. The renderer shades
// in world space, so the context's camera space is the world: its points
// and vectors convert to and from every frame unchanged.
class HostShadeContext final : public ShadeContext {
public:
    HostShadeContext(GlimraContext& context, TimeValue time);
    Class_ID ClassID() override { return kHostShadeContextClassID; }
    // The render context whose hit this is.
    GlimraContext& Enclosing() { return context_; }
    // The host shade context a render context is wrapped in, or null for a
    // shade context of another renderer.
    static HostShadeContext* Of(ShadeContext& sc);

private:
    GlimraContext& context_;
};

}  // namespace GlimraUtils
