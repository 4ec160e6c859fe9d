#pragma once

#include <cstdint>

namespace GlimraUtils {

class GlimraCore;

// The render events, numbered as render instances receive them.
enum class RenderEvent : int32_t {
    kRenderBegin = 0,
    kRenderEnd = 1,
    kFrameBegin = 2,
    kFrameEnd = 3,
    kGeometryRegistration = 4,
};

// An object that follows a render. The renderer sends, on its control
// thread and while no render thread is inside any plug-in object:
//   render begin; then per frame: frame begin, geometry registration, the
//   frame's tiles, frame end; then render end.
// Geometry registered at the registration event joins the ray caster for
// that frame only.
class RenderInstance {
public:
    virtual ~RenderInstance() = default;
    virtual void onRenderEvent(RenderEvent event, GlimraCore& core) = 0;
};

}  // namespace GlimraUtils
