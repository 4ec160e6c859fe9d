#pragma once

#include <cstdint>
#include <memory>

#include "foundation/Color.h"
#include "foundation/Vector.h"
#include "foundation/iBuffer.h"
#include "platform/glimra/sdk/LightInterface.h"
#include "render/base/Pool.h"
#include "shading/VolumeShader.h"

namespace GlimraUtils {
class GlimraContext;
}

// The fire's point lights, shown to the renderer as one light: light at a
// shading point (one direct pass, or adaptive samples with shadow rays),
// light samplers over the lights that reach a point, and emission rays.
//
// The frame preparation writes the lights, the settings and the selection
// table between frames; the render threads only read them. Per-point state
// lives in per-thread objects chosen by the context's thread index: one
// shadow sampler and one pool of light samplers per render thread, which
// the owner sets up at render begin.
class KindralEmLights : public GlimraUtils::LightInterface {
public:
    struct Candidate;
    class PointSampler;
    class PointShadowSampler;
    class PointLightSampler;
    using SamplerPool = GlimraUtils::Pool<PointLightSampler>;

    enum class SamplingMode : int32_t {
        kDirect = 0,   // one pass over every light
        kAdaptive = 1  // the renderer's adaptive sampler, with shadow rays
    };

    struct Settings {
        SamplingMode mode = SamplingMode::kAdaptive;
        // A light whose attenuated mean intensity times the renderer's
        // cut-off scale is below this is ignored for a point.
        float cutoff = 0.01f;
        // The adaptive sampler is asked for subdivisions squared samples.
        int32_t subdivisions = 16;
        // The renderer is told to emit emissionSubdivisions squared rays.
        int32_t emissionSubdivisions = 1500;
        float emissionMultiplier = 1.0f;
        // The simulator's self-shadowing ("selfshadow"): with 0 its volume
        // casts no shadow of these lights.
        int32_t selfShadowMode = 0;
    };

    // One light of the selection table that picks emitting lights.
    struct CdfEntry {
        float cumulative;
        float probability;
    };

    KindralEmLights();
    ~KindralEmLights() override;

    // Light interface slots.
    GlimraUtils::Color illuminate(GlimraUtils::GlimraContext& context, GlimraUtils::BRDFSampler& brdf,
                                  void* extra) override
    {
        return Illuminate(context, brdf, extra);
    }
    int32_t getNumEmissionSamples() override { return GetNumEmissionSamples(); }
    void sampleEmission(GlimraUtils::GlimraContext& context, float scale) override { SampleEmission(context, scale); }
    // A fixed answer of the fire lights.
    void getFalloffDistance(float& distance) override { distance = 0.5f; }
    GlimraUtils::LightSampler* newLightSampler(GlimraUtils::GlimraContext& context) override;
    void deleteLightSampler(GlimraUtils::GlimraContext& context, GlimraUtils::LightSampler* sampler) override;

    // The light of every light reaching the context's hit, reflected by
    // brdf; black for a query with an extra record. Writes the render
    // channels of the lists below when the context has a channel writer.
    GlimraUtils::Color Illuminate(GlimraUtils::GlimraContext& context, GlimraUtils::BRDFSampler& brdf, void* extra);
    // A sampler over the lights that reach the context's hit, from the
    // calling thread's pool; null when the lights are inactive for the
    // context or no sampler could be had (logged).
    PointLightSampler* NewLightSampler(GlimraUtils::GlimraContext& context);
    void DeleteLightSampler(GlimraUtils::GlimraContext& context, PointLightSampler* sampler);
    // Makes the context an emission ray of one light picked by the
    // selection table; leaves it alone when nothing can emit.
    void SampleEmission(GlimraUtils::GlimraContext& context, float scale);
    int32_t GetNumEmissionSamples() const { return settings.emissionSubdivisions * settings.emissionSubdivisions; }
    // True unless the owner keeps the lights from the context's object.
    virtual bool IsActiveFor(GlimraUtils::GlimraContext& context);

    // Rebuilds the selection table from the lights; after every change of
    // the light list and before rendering.
    void BuildLightCdf();
    const iBuffer<CdfEntry>& Selection() const { return selection; }

    // Render set-up by the owner, on the control thread.
    void SetSamplingTag(int32_t tag) { samplingTag = tag; }
    // The owner keeps the samplers and frees them after the lights.
    void SetShadowSamplers(PointShadowSampler* samplers, int32_t count);
    // One pool per render thread, unless they exist; false (logged) when
    // there is no memory for them.
    bool CreateSamplerPools(int32_t threadCount);
    // Frees every pooled sampler; none handed out may be used afterwards.
    void FreeSamplerPools();
    // Frame end: every pooled sampler is free again, its memory kept.
    void ResetSamplerPools();
    // Samplers handed out of a thread's pool and not deleted; 0 beyond the pools.
    int32_t SamplersInUse(int32_t thread) const
    {
        return thread >= 0 && thread < poolCount ? samplerPools[thread].InUse() : 0;
    }

    // Channel ids that receive the total light of a point; -1 for an index
    // outside the list.
    void AddChannel(int32_t id) { totalChannels.Append(id); }
    // Empties the four channel lists, for a new render's channels.
    void ClearChannels()
    {
        totalChannels.SetCount(0);
        rawChannels.SetCount(0);
        diffuseChannels.SetCount(0);
        specularChannels.SetCount(0);
    }
    int32_t GetNumChannels() const { return totalChannels.Count(); }
    int32_t GetChannel(int32_t i) const { return i >= 0 && i < totalChannels.Count() ? totalChannels[i] : -1; }

    // The frame's lights; records of negative size are unused.
    iBuffer<VolumeShader::ALight> lights{100};
    Settings settings;
    // Channel ids of the unshaded light (light times cosine), the diffuse
    // part and the specular part.
    iBuffer<int32_t> rawChannels{100};
    iBuffer<int32_t> diffuseChannels{100};
    iBuffer<int32_t> specularChannels{100};

private:
    // The time of an emission ray within the shutter interval, in [0, 1].
    static float ShutterTime(GlimraUtils::GlimraContext& context);
    void WriteChannels(GlimraUtils::GlimraContext& context, const GlimraUtils::Color& total,
                       const PointShadowSampler& sampler) const;

    std::unique_ptr<SamplerPool[]> samplerPools;
    int32_t poolCount = 0;
    PointShadowSampler* shadowSamplers = nullptr;
    int32_t shadowSamplerCount = 0;
    iBuffer<CdfEntry> selection{100};
    int32_t samplingTag = 0;
    iBuffer<int32_t> totalChannels{100};
};
