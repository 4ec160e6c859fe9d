#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "platform/glimra/host/HostAtmospherics.h"
#include "platform/glimra/host/HostMaterial.h"
#include "platform/glimra/host/NodeRenderInstances.h"
#include "platform/glimra/host/RenderLights.h"
#include "platform/glimra/sdk/Image.h"
#include "platform/glimra/sdk/RenderSettings.h"
#include "platform/glimra/sdk/Scene.h"
#include "platform/maxsdk/sdk/Renderer.h"

class ClassDesc;
class INode;
class IParamBlock2;

namespace GlimraUtils {

class GlimraRenderer;
class GlobalContextScope;
class ProgressCallback;
class RenderChannels;
class TriangleSurface;

constexpr Class_ID kHostRendererClassID(0x73BAB286, 0x77F8FD0C);

// The renderer inside the host: it renders the host's scene through a
// camera node, its meshes in a diffuse host material, the geometry of the
// render instances its objects hand out, lit by the render descriptors of
// the scene's lights, through the scene's atmospherics, before the scene's
// background. A render is OpenRender, one
// RenderFrame per frame and CloseRender, on the host's thread; in between
// its renderer is the render's global context, so plug-ins preparing a
// frame read the render's sequence data and settings.
class HostRenderer final : public Renderer {
public:
    HostRenderer();
    ~HostRenderer() override;
    Class_ID ClassID() override { return kHostRendererClassID; }
    // Its settings, reference 0: "system_distributedRender" (int, 0),
    // whether the frames are rendered on other machines too.
    int NumRefs() override { return 1; }
    ReferenceTarget* GetReference(int i) override;
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int i) override { return i == 0 ? block_ : nullptr; }

    // The host's render: its size and threads, frames as host bitmaps, and
    // the progress told through the host's callback.
    int Open(INode* scene, INode* viewNode, RendParams& params) override;
    int Render(TimeValue t, Bitmap& output, RendProgressCallback* progress) override;
    void Close() override { CloseRender(); }

    // Takes the scene's lights, render instances and settings; false
    // without a camera node.
    bool OpenRender(INode* root, INode* camera, const RenderSettings& settings);
    // The frame at t into image; false when cancelled or failed.
    bool RenderFrame(TimeValue t, Image& image, ProgressCallback* progress);
    // Gives the lights' render descriptors back and forgets the instances.
    void CloseRender();

    // The progress callback of the render under way, or null.
    static ProgressCallback* CurrentProgress();

    // The render channels, by id, that the renders opened from now on keep.
    void KeepChannels(std::vector<int32_t> ids) { keptChannels_ = std::move(ids); }
    // The channels of the frame rendered last; null when no render is open.
    const RenderChannels* Channels();

protected:
    void SetReference(int i, ReferenceTarget* target) override;

private:
    void PlaceCamera(TimeValue t);
    void GatherMeshes(INode* node, TimeValue t);

    IParamBlock2* block_ = nullptr;
    INode* root_ = nullptr;
    INode* camera_ = nullptr;
    RenderSettings settings_;
    std::vector<int32_t> keptChannels_;
    RenderLights lights_;
    NodeRenderInstances nodeInstances_;
    HostMaterial material_{Color(0.8f, 0.8f, 0.8f), lights_};
    HostAtmospherics atmospherics_;
    Scene scene_;
    std::vector<std::unique_ptr<TriangleSurface>> meshes_;
    std::unique_ptr<GlimraRenderer> renderer_;
    std::unique_ptr<GlobalContextScope> global_;
};

// The renderer's class, for the host's class directory.
ClassDesc* HostRendererClassDesc();

// The export through which plug-ins find the progress of the render.
ProgressCallback* getGlimraProgressCallback();

}  // namespace GlimraUtils
