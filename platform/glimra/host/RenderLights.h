#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/glimra/host/StandardRenderLight.h"
#include "platform/glimra/sdk/LightInterface.h"
#include "platform/glimra/sdk/RenderInstance.h"
#include "platform/maxsdk/sdk/LightObject.h"

class INode;

namespace GlimraUtils {

class GlimraRenderLight;

// The render-time descriptors of the scene's lights for one render: made
// from each light node's LightObject::MakeRenderObject when the render
// opens, updated every frame, and released through DeleteThis after the
// last frame. Every descriptor also lights the renderer's volumes: as
// the renderer light it offers, or else as a point source of its own light.
class RenderLights final : public RenderInstance {
public:
    RenderLights() = default;
    RenderLights(const RenderLights&) = delete;
    RenderLights& operator=(const RenderLights&) = delete;
    ~RenderLights() override { Release(); }

    // The lights of the nodes under root, root included.
    void Make(INode* root);
    // Every descriptor at t, in the renderer's world space.
    void Update(TimeValue t);
    // Gives every descriptor back to its light.
    void Release();

    // The render begin of the renderer's own lights.
    void onRenderEvent(RenderEvent event, GlimraCore& core) override;

    const std::vector<ObjLightDesc*>& Descriptors() const { return descriptors_; }
    // The point source of descriptor i when it offers no renderer light of
    // its own, else null.
    StandardRenderLight* StandardLightOf(size_t i) const { return standardOf_[i]; }
    // The renderer's own lights, as the render core takes its lights.
    const std::vector<LightInterface*>& RendererLights() const { return rendererLights_; }

private:
    // A renderer light of a descriptor, as a light of the render core.
    class Adapter final : public LightInterface {
    public:
        explicit Adapter(GlimraRenderLight& light) : light(light) {}
        PluginBase* getPlugin() override { return nullptr; }
        Color illuminate(GlimraContext& context, BRDFSampler& brdf, void* extra) override;
        int32_t getNumEmissionSamples() override { return 0; }
        void sampleEmission(GlimraContext& context, float scale) override;
        LightSampler* newLightSampler(GlimraContext& context) override;
        void deleteLightSampler(GlimraContext& context, LightSampler* sampler) override;

        GlimraRenderLight& light;
    };

    void MakeFor(INode* node);

    std::vector<ObjLightDesc*> descriptors_;
    std::vector<std::unique_ptr<Adapter>> adapters_;
    std::vector<std::unique_ptr<StandardRenderLight>> standardLights_;
    std::vector<StandardRenderLight*> standardOf_;
    std::vector<LightInterface*> rendererLights_;
};

}  // namespace GlimraUtils
