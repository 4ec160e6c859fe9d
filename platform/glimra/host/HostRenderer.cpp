/*
 * Renders the host's scene, one frame per call, through a GlimraRenderer. OpenRender builds the
 * renderer around scene_ and must succeed before RenderFrame, which refills scene_ with the
 * lights, camera and meshes of its time and then runs the frame; CloseRender takes it all down.
 * Scene_ holds bare pointers to members and to surfaces that meshes_ owns, so the order of
 * building and clearing matters. Progress and cancels pass through the shared HostRenderProgress,
 * which is bound to a frame's callback while that frame renders.
 */
#include "platform/glimra/host/HostRenderer.h"

#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <new>

#include "foundation/ProgressCallback.h"
#include "platform/glimra/TriangleSurface.h"
#include "platform/glimra/host/HostRenderProgress.h"
#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/glimra/sdk/VolumeList.h"
#include "platform/maxsdk/sdk/Bitmap.h"
#include "platform/maxsdk/sdk/CameraObject.h"
#include "platform/maxsdk/sdk/ClassDesc.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/ParamBlock2.h"
#include "platform/maxsdk/sdk/TriObject.h"

namespace GlimraUtils {

namespace {

const ParamBlockDesc2 settingsBlock(0, L"Glimra settings", nullptr, 0, nullptr,
                                    {{0, L"system_distributedRender", TYPE_INT, PB2Value::Int(0), 0, 1}});

Vector ToVector(const Point3& p)
{
    return Vector(p.x, p.y, p.z);
}

// The renderer's class: the host makes it current by this descriptor; its
// module handle leads plug-ins to the progress export.
class HostRendererDesc final : public ClassDesc2 {
public:
    int IsPublic() override { return 1; }
    // The cast to Animatable comes before the pointer becomes void*, since a base's address may
    // differ from the object's and void* no longer knows the type.
    void* Create(int) override { return static_cast<Animatable*>(new (std::nothrow) HostRenderer); }
    const wchar_t* ClassName() override { return L"Glimra"; }
    SClass_ID SuperClassID() override { return RENDERER_CLASS_ID; }
    Class_ID ClassID() override { return kHostRendererClassID; }
    const wchar_t* Category() override { return L""; }
    const wchar_t* InternalName() override { return L"Glimra"; }
    HINSTANCE HInstance() override
    {
        // Looks up the library that contains getGlimraProgressCallback and takes a handle to it;
        // RTLD_NOLOAD makes dlopen answer for a library already in memory instead of loading one.
        // A successful dlopen adds a reference, so the static keeps this to one per process. The
        // handle is null if the lookup fails.
        static const HINSTANCE module = [] {
            Dl_info info{};
            if (!dladdr(reinterpret_cast<void*>(&getGlimraProgressCallback), &info))
                return HINSTANCE(nullptr);
            return static_cast<HINSTANCE>(dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD));
        }();
        return module;
    }
};

// The host's progress callback as the renderer tells its progress: the
// renderer's tiles done as rows of the frame, and a cancel either side
// asks for. The host hears once before the frame starts, so a cancel
// already asked for stops it at once.
class HostProgress final : public ProgressCallback {
public:
    HostProgress(RendProgressCallback* host, int rows) : host_(host), rows_(rows) { Tell(0); }
    void SetTotal(int total) override { total_ = total; }
    // Scales tiles to rows: 10 of 50 tiles in a frame of 480 rows is told as 10 * 480 / 50 = 96.
    // The product is taken in 64 bits so that it cannot overflow, and before a total is set the
    // answer is row 0.
    void SetProgress(int done) override { Tell(total_ > 0 ? int(int64_t(done) * rows_ / total_) : 0); }
    void SetText(const char*) override {}
    int GetAbort() override { return abort_; }
    void SetAbort(int abort) override { abort_ = abort; }
    bool WantsUpdates() override { return false; }
    void Update() override {}

private:
    void Tell(int rows)
    {
        // An abort answer sets the flag and a later answer does not clear it, so a cancel holds
        // for the rest of the frame.
        if (host_ && host_->Progress(rows, rows_) == RENDPROG_ABORT)
            abort_ = 1;
    }

    RendProgressCallback* host_;
    int rows_;
    int total_ = 0;
    std::atomic<int> abort_{0};
};

}  // namespace

ProgressCallback* getGlimraProgressCallback()
{
    return HostRenderer::CurrentProgress();
}

ClassDesc* HostRendererClassDesc()
{
    static HostRendererDesc desc;
    return &desc;
}

HostRenderer::HostRenderer()
{
    ReplaceReference(0, new IParamBlock2(settingsBlock, this));
}

HostRenderer::~HostRenderer()
{
    // Takes the renderer down while the lights, instances and atmospherics whose addresses it was
    // given are still alive, whatever the order of the members.
    CloseRender();
    if (block_)
        block_->DeleteThis();
}

ReferenceTarget* HostRenderer::GetReference(int i)
{
    return i == 0 ? block_ : nullptr;
}

void HostRenderer::SetReference(int i, ReferenceTarget* target)
{
    if (i != 0)
        return;
    // The cast is unchecked: slot 0 must be given an IParamBlock2 or null.
    block_ = static_cast<IParamBlock2*>(target);
    if (block_)
        block_->SetOwner(this);
}

ProgressCallback* HostRenderer::CurrentProgress()
{
    HostRenderProgress& progress = HostRenderProgress::Instance();
    return progress.IsOpen() ? &progress : nullptr;
}

int HostRenderer::Open(INode* scene, INode* viewNode, RendParams& params)
{
    RenderSettings settings;
    settings.width = params.width;
    settings.height = params.height;
    settings.threads = params.threads;
    settings.channels = keptChannels_;
    // The size is tested first, so a bad one leaves a render that is already open as it was;
    // OpenRender would close it.
    return params.width > 0 && params.height > 0 && OpenRender(scene, viewNode, settings) ? 1 : 0;
}

int HostRenderer::Render(TimeValue t, Bitmap& output, RendProgressCallback* progress)
{
    if (output.Width() != settings_.width || output.Height() != settings_.height)
        return RENDER_FAILED;
    HostProgress told(progress, output.Height());
    Image image;
    // RenderFrame has unbound told by now, so HostRenderProgress answers just for a stop set on
    // itself; the host's own cancel has to be asked of told.
    if (!RenderFrame(t, image, &told))
        return told.GetAbort() || HostRenderProgress::Instance().GetAbort() ? RENDER_CANCELLED : RENDER_FAILED;
    if (image.width != output.Width() || image.height != output.Height())
        return RENDER_FAILED;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            output.At(x, y) = AColor(image.At(x, y), 1.0f);
    return RENDER_DONE;
}

bool HostRenderer::OpenRender(INode* root, INode* camera, const RenderSettings& settings)
{
    CloseRender();
    // The earlier render is closed by now, so a refused view node leaves none open. PlaceCamera's
    // unchecked cast rests on this test.
    if (!camera || !dynamic_cast<CameraObject*>(camera->GetObjectRef()))
        return false;
    root_ = root;
    camera_ = camera;
    settings_ = settings;
    lights_.Make(root);
    // The address of nodeInstances_ goes in before it is filled, because its Make needs the core
    // of the renderer built from this scene.
    scene_.instances = {&lights_, &nodeInstances_};
    renderer_ = std::make_unique<GlimraRenderer>(scene_, settings_);
    global_ = std::make_unique<GlobalContextScope>(renderer_.get());
    nodeInstances_.Make(root, renderer_->Core());
    if (auto* volumes = static_cast<RenderVolumeList*>(renderer_->Core().getInterface(InterfaceIds::kVolumeList)))
        volumes->add(&atmospherics_);
    // Comes last, so that a refused open never marks the progress as open.
    HostRenderProgress::Instance().Open();
    return true;
}

bool HostRenderer::RenderFrame(TimeValue t, Image& image, ProgressCallback* progress)
{
    if (!renderer_)
        return false;
    lights_.Update(t);
    nodeInstances_.SetTime(t);
    scene_.background = GetCOREInterface()->GetBackGround();
    PlaceCamera(t);
    // Surfaces are rebuilt for the frame, as transforms and converted meshes depend on t. The
    // primitives point into meshes_, so both lists are emptied together.
    meshes_.clear();
    scene_.primitives.clear();
    GatherMeshes(root_, t);
    scene_.lights = lights_.RendererLights();
    HostRenderProgress& told = HostRenderProgress::Instance();
    told.Bind(progress);
    // With 160 ticks to a frame, t = 1700 gives frame 10: a time between two frames counts as the
    // earlier one.
    const int frame = t / Interface::GetTicksPerFrame();
    // The effects set their frame up once the renderer is at the frame, so
    // that they read its time and motion-blur interval.
    const bool done = renderer_->Render(
        frame, frame, &told, [&](int, const Image& rendered, const RenderChannels&) { image = rendered; },
        [&](int) { atmospherics_.Update(t); });
    // The callback belongs to the caller and may end with this call, while a plug-in may still
    // hold the shared progress.
    told.Bind(nullptr);
    return done;
}

const RenderChannels* HostRenderer::Channels()
{
    // The channels live in the renderer's core, so the pointer must not be used after CloseRender.
    return renderer_ ? &renderer_->Core().getChannels() : nullptr;
}

void HostRenderer::CloseRender()
{
    // The progress is shared by the whole library, so an object with no render open must not close
    // it.
    if (renderer_)
        HostRenderProgress::Instance().Close();
    // Goes before the renderer whose pointer it was given; the renderer in turn goes before the
    // lists and surfaces it draws from.
    global_.reset();
    renderer_.reset();
    nodeInstances_.Clear();
    lights_.Release();
    meshes_.clear();
    scene_ = Scene();
    root_ = camera_ = nullptr;
}

void HostRenderer::PlaceCamera(TimeValue t)
{
    auto* object = static_cast<CameraObject*>(camera_->GetObjectRef());
    const Matrix3 tm = camera_->GetNodeTM(t);
    const Point3 eye = tm.GetTrans();
    // The camera looks down its own negative z axis: unrotated at (0, 0, 10), it aims at (0, 0,
    // 9).
    const Point3 ahead = eye - Normalize(tm.GetRow(2));
    // Radians to degrees: a field of view of 0.7854 becomes 45.
    const float degrees = object->GetFOV(t) * 57.29578f;
    scene_.camera.Aim(DVector(eye.x, eye.y, eye.z), ToVector(ahead), ToVector(Normalize(tm.GetRow(1))), degrees);
}

void HostRenderer::GatherMeshes(INode* node, TimeValue t)
{
    if (!node)
        return;
    Object* object = node->GetObjectRef();
    if (object && node->Renderable() && !node->IsNodeHidden() && object->CanConvertToType(triObjectClassID)) {
        Object* converted = object->ConvertToType(t, triObjectClassID);
        const Mesh& mesh = static_cast<TriObject*>(converted)->GetMesh();
        const Matrix3 tm = node->GetObjectTM(t);
        std::vector<Vector> vertices;
        for (const Point3& v : mesh.verts)
            vertices.push_back(ToVector(v * tm));
        std::vector<int32_t> faces;
        // A face that names a vertex the mesh lacks is left out: with 8 vertices, (0, 1, 8) is
        // dropped.
        for (const Face& f : mesh.faces)
            if (f.v[0] < vertices.size() && f.v[1] < vertices.size() && f.v[2] < vertices.size())
                faces.insert(faces.end(), {int32_t(f.v[0]), int32_t(f.v[1]), int32_t(f.v[2])});
        // ConvertToType may hand back the object itself, which belongs to the scene; a separate
        // result is deleted here, after its mesh has been copied.
        if (converted != object)
            converted->DeleteThis();
        auto surface = std::make_unique<TriangleSurface>(std::move(vertices), std::vector<Vector>(), std::move(faces),
                                                         material_.colour);
        surface->ShadeWith(&material_);
        // The pointer is taken before the move, which leaves surface null but the object at the
        // same address.
        scene_.primitives.push_back(surface.get());
        meshes_.push_back(std::move(surface));
    }
    // Children are visited even when their parent is hidden or has no mesh.
    for (int i = 0; i < node->NumberOfChildren(); ++i)
        GatherMeshes(node->GetChildNode(i), t);
}

}  // namespace GlimraUtils
