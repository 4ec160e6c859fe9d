#pragma once

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/glimra/sdk/GlimraContext.h"
#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/glimra/sdk/Scene.h"
#include "platform/glimra/sdk/ThreadData.h"
#include "shading/ocean/Ocean.h"
#include "standalone/library/tests/LibraryTestSupport.h"

namespace kindraltest {

inline ParamValue Rgba(float r, float g, float b, float a)
{
    ParamValue v;
    v.kind = ValueKind::kAColor;
    v.numbers[0] = r;
    v.numbers[1] = g;
    v.numbers[2] = b;
    v.numbers[3] = a;
    return v;
}

// Runs one render of frame 0 over the plug-ins with the stand-in renderer's
// events, and calls during with the renderer while the frame is set up.
inline void DuringFrame(std::vector<PluginBase*> plugins, int threads, GlimraUtils::ProgressCallback* progress,
                        const std::function<void(GlimraUtils::GlimraRenderer&)>& during)
{
    GlimraUtils::Scene scene;
    scene.plugins = std::move(plugins);
    GlimraUtils::RenderSettings settings;
    settings.threads = threads;
    settings.width = 4;
    settings.height = 4;
    GlimraUtils::GlimraRenderer renderer(scene, settings);
    renderer.RunEvents(0, 0, progress, [&](int) { during(renderer); });
}

// A shading context of render thread `thread` at a point.
inline GlimraUtils::GlimraContext ContextAt(GlimraUtils::GlimraRenderer& renderer, int thread,
                                            const GlimraUtils::Vector& p, uint32_t stamp = 0)
{
    GlimraUtils::GlimraContext c;
    c.init(renderer.Core().getThreadData(thread), &renderer.Core());
    c.shadingPoint = GlimraUtils::DVector(p.x, p.y, p.z);
    c.cacheStamp = stamp;
    c.modeWord = 2;
    return c;
}

// The ocean "KindralisOceanTex" builds from its defaults, rebuilt here by
// hand.
inline Ocean DefaultOcean()
{
    Ocean o;
    o.vectorMode = 1;
    o.sharpness = 0.9f;
    o.directionSpread = -std::log(1e-6f + 1.0f);
    o.seed = 123456789;
    o.cellScale = 1.5f - 0.5f;
    o.wind[0] = 3.0f * 1.0f;
    o.wind[1] = 0.0f;
    o.BuildWaves(10, 1.0f);
    o.heightScale = 1.0f;
    o.heightOffset = 1.0f;
    return o;
}

}  // namespace kindraltest
