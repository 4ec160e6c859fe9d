/*
 * Turns the scene's light nodes into descriptors and wraps each one as a light the render core can
 * use. Make first collects all descriptors and then wraps them in the same order, so descriptors_,
 * rendererLights_ and standardOf_ share one index. The wrappers refer to the descriptors without
 * owning them, which sets the order of the teardown in Release.
 */
#include "platform/glimra/host/RenderLights.h"

#include "platform/glimra/host/GlimraRenderLight.h"
#include "platform/maxsdk/sdk/INode.h"

namespace GlimraUtils {

void RenderLights::Make(INode* root)
{
    // A second Make first gives back the descriptors of the one before, so none is left over or
    // listed twice.
    Release();
    MakeFor(root);
    for (ObjLightDesc* desc : descriptors_)
        if (auto* own = static_cast<GlimraRenderLight*>(desc->GetInterface(kGlimraRenderLightInterface))) {
            adapters_.push_back(std::make_unique<Adapter>(*own));
            rendererLights_.push_back(adapters_.back().get());
            // The null keeps standardOf_ in step with descriptors_, so that StandardLightOf(i) can
            // be indexed by descriptor.
            standardOf_.push_back(nullptr);
        } else {
            standardLights_.push_back(std::make_unique<StandardRenderLight>(*desc));
            rendererLights_.push_back(standardLights_.back().get());
            standardOf_.push_back(standardLights_.back().get());
        }
}

void RenderLights::MakeFor(INode* node)
{
    if (!node)
        return;
    if (auto* light = dynamic_cast<LightObject*>(node->GetObjectRef()))
        if (ObjLightDesc* desc = light->MakeRenderObject(node))
            descriptors_.push_back(desc);
    for (int i = 0; i < node->NumberOfChildren(); ++i)
        MakeFor(node->GetChildNode(i));
}

void RenderLights::Update(TimeValue t)
{
    for (ObjLightDesc* desc : descriptors_) {
        desc->Update(t, true);
        // Shading is done in world space, so a default matrix is passed here instead of the
        // camera's transform.
        desc->UpdateViewDepParams(Matrix3());
    }
}

void RenderLights::Release()
{
    // The lists of plain pointers go first, then the wrappers they point to, and last the
    // descriptors that the wrappers refer to.
    rendererLights_.clear();
    standardOf_.clear();
    adapters_.clear();
    standardLights_.clear();
    for (ObjLightDesc* desc : descriptors_)
        desc->DeleteThis();
    descriptors_.clear();
}

void RenderLights::onRenderEvent(RenderEvent event, GlimraCore& core)
{
    // The other events are not passed on; standard lights have no adapter and so hear none at all.
    if (event != RenderEvent::kRenderBegin)
        return;
    for (const std::unique_ptr<Adapter>& adapter : adapters_)
        adapter->light.renderBegin(core);
}

Color RenderLights::Adapter::illuminate(GlimraContext& context, BRDFSampler& brdf, void* extra)
{
    return light.illuminate(context, brdf, extra);
}

void RenderLights::Adapter::sampleEmission(GlimraContext& context, float scale)
{
    light.sampleEmission(context, scale);
}

LightSampler* RenderLights::Adapter::newLightSampler(GlimraContext& context)
{
    return light.newLightSampler(context);
}

void RenderLights::Adapter::deleteLightSampler(GlimraContext& context, LightSampler* sampler)
{
    light.deleteLightSampler(context, sampler);
}

}  // namespace GlimraUtils
