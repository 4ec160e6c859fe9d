#pragma once

// A render core with one or more render threads, fire lights set up on it as
// their owner would at render begin, and a shading context on thread 0 at
// the origin facing +z.

#include <cmath>
#include <memory>

#include "platform/glimra/sdk/BRDFSampler.h"
#include "platform/glimra/sdk/GlimraContext.h"
#include "platform/glimra/sdk/GlimraCore.h"
#include "platform/glimra/sdk/RenderChannels.h"
#include "platform/glimra/sdk/RenderSettings.h"
#include "platform/glimra/sdk/Scene.h"
#include "render/lights/KindralEmLights.h"
#include "render/lights/PointShadowSampler.h"

namespace firelights_test {

using GlimraUtils::Color;
using GlimraUtils::DVector;
using GlimraUtils::GlimraContext;
using GlimraUtils::Vector;

// The fire lights as a plug-in embeds them: owned by no plug-in object.
class TestLights final : public KindralEmLights {
public:
    PluginBase* getPlugin() override { return nullptr; }
};

// White Lambert reflection without the 1/pi: a light of colour c from
// straight above sends back c.
class WhiteDiffuse final : public GlimraUtils::BRDFSampler {
public:
    Color eval(const GlimraContext& context, const Vector& dirToLight) override
    {
        return Color(1, 1, 1) * std::max(0.0f, Dot(context.shadingNormal, dirToLight));
    }
};

inline VolumeShader::ALight MakeLight(const Vector& at, float size, const Color& colour)
{
    return VolumeShader::ALight{colour, at, size};
}

struct FireLightsFixture {
    explicit FireLightsFixture(int threads = 1) : core(scene, settings, channels)
    {
        core.BeginRender(threads);
        shadowSamplers.reset(new KindralEmLights::PointShadowSampler[size_t(threads)]);
        lights.SetShadowSamplers(shadowSamplers.get(), threads);
        lights.CreateSamplerPools(threads);
        lights.SetSamplingTag(core.newSamplingTag());
        context = MakeContext(0);
    }

    // A context of thread t shading the origin, face and normal along +z.
    GlimraContext MakeContext(int t)
    {
        GlimraContext c;
        c.init(core.getThreadData(t), &core);
        c.shadingPoint = DVector(0, 0, 0);
        c.shadingNormal = c.hit.normal = c.hit.surfaceNormal = Vector(0, 0, 1);
        c.sampleSeed = 12345u + uint32_t(t);
        return c;
    }

    void SetLights(std::initializer_list<VolumeShader::ALight> records)
    {
        lights.lights.SetCount(0);
        for (const VolumeShader::ALight& r : records)
            lights.lights.Append(r);
        lights.BuildLightCdf();
    }

    Color Illuminate()
    {
        WhiteDiffuse brdf;
        return lights.Illuminate(context, brdf, nullptr);
    }

    GlimraUtils::Scene scene;
    GlimraUtils::RenderSettings settings;
    GlimraUtils::RenderChannels channels;
    GlimraUtils::GlimraCore core;
    std::unique_ptr<KindralEmLights::PointShadowSampler[]> shadowSamplers;
    TestLights lights;
    GlimraContext context;
};

}  // namespace firelights_test
