#include "max/simulator/Simulator.h"
#include "max/simulator/render/MeshBuild.h"
#include "max/simulator/render/NodeExtenderShader.h"
#include "platform/maxsdk/sdk/INode.h"
#include "solver/FluidSimW.h"

namespace {
constexpr ULONG kMaterialEditorRender = 1u << 0;
}  // namespace

int CSimulator::RenderBegin(TimeValue t, ULONG renderFlags)
{
    lastMeshTime = TIME_NegInfinity;
    flags |= kFlagRendering;
    const bool materialEditor = (renderFlags & kMaterialEditorRender) != 0;
    if (materialEditor) {
        flags |= kFlagMaterialEditor;
        return 1;
    }
    flags &= ~uint32_t(kFlagMaterialEditor);
    NodeExtender& extender = *extender_;
    // Forget the shown time, so the render reloads what the run wrote since.
    extender.frameTime = TIME_NegInfinity;
    // The solver keeps still while the render reads the scene and the cache.
    if (extender.worker && renderPaused_ != extender.worker) {
        extender.worker->Pause();
        renderPaused_ = extender.worker;
    }
    INode* node = extender.GetNode();
    if (node && node->Renderable() && !node->IsHidden())
        extender.LoadFrame(t);
    return 1;
}

int CSimulator::RenderEnd(TimeValue)
{
    NodeExtender& extender = *extender_;
    if (extender.shader)
        extender.shader->FreeVolume();
    // Only the run this render paused is resumed: pauses nest, and a pause
    // of the user's must outlive the render.
    if (renderPaused_ && renderPaused_ == extender.worker && !(flags & kFlagMaterialEditor))
        extender.worker->Resume();
    renderPaused_ = nullptr;
    flags &= ~uint32_t(kFlagRendering | kFlagMaterialEditor);
    meshCache_->Free();
    return 1;
}
