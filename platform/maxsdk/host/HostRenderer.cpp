/*
 * Renders a frame by sending one camera ray per pixel through the active atmospherics. Open keeps
 * the camera and parameters and gathers the light descriptions; Render then has SetupFrame fill
 * the frame state on the calling thread before any worker starts. While rows are shaded, the
 * threads share that state and the row counters, and each writes the pixels of the rows it took.
 * Close frees the lights and must come between two Opens, because Open appends to the list.
 */
#include "platform/maxsdk/host/HostRenderer.h"

#include <atomic>
#include <cmath>
#include <thread>

#include "platform/maxsdk/sdk/Atmospheric.h"
#include "platform/maxsdk/sdk/Bitmap.h"
#include "platform/maxsdk/sdk/CameraObject.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/LightObject.h"
#include "platform/maxsdk/sdk/ShadeContext.h"

namespace {

// Far enough that every atmospheric's volume lies before the ray's end.
constexpr float kRayLength = 1.0e6f;

// The shade context of one camera ray: camera space is the frame's, and
// the lights are the renderer's.
class RayShadeContext : public ShadeContext {
public:
    RayShadeContext(RenderGlobalContext& global, const std::vector<LightDesc*>& lights, const Point3& direction)
        : lights_(lights)
    {
        globContext = &global;
        t = global.time;
        nLights = static_cast<int>(lights.size());
        view = direction;
        // The shaded point is the ray's far end, so an effect that works from the eye to P()
        // covers the whole ray.
        p = direction * kRayLength;
    }
    Point3 CamPos() override { return {}; }
    Point3 OrigView() override { return view; }
    // The field of view spread evenly over the image width: 1 radian over 500 pixels gives 0.002
    // for each.
    float RayConeAngle() override { return globContext->fov / float(globContext->devWidth); }
    LightDesc* Light(int i) override { return i >= 0 && i < nLights ? lights_[i] : nullptr; }
    Point3 PointTo(const Point3& q, RefFrame frame) override
    {
        // Points are held in camera space, so REF_WORLD alone needs a matrix; any other frame gets
        // the point back unchanged.
        return frame == REF_WORLD ? globContext->camToWorld.PointTransform(q) : q;
    }
    Point3 PointFrom(const Point3& q, RefFrame frame) override
    {
        return frame == REF_WORLD ? globContext->worldToCam.PointTransform(q) : q;
    }
    Point3 VectorTo(const Point3& v, RefFrame frame) override
    {
        return frame == REF_WORLD ? globContext->camToWorld.VectorTransform(v) : v;
    }
    Point3 VectorFrom(const Point3& v, RefFrame frame) override
    {
        return frame == REF_WORLD ? globContext->worldToCam.VectorTransform(v) : v;
    }

private:
    // Refers to the renderer's own list, and nLights was counted from it at construction, so the
    // list must not change while a context lives.
    const std::vector<LightDesc*>& lights_;
};

// Every light of the scene under node, with its render-time form.
void CollectLights(INode* node, std::vector<ObjLightDesc*>& lights)
{
    // A node without an object fails the cast and is passed over, but its children are still
    // visited. Hidden lights are collected too, because SetupFrame decides on visibility at each
    // frame.
    if (auto* light = dynamic_cast<LightObject*>(node->GetObjectRef()))
        if (ObjLightDesc* desc = light->MakeRenderObject(node))
            lights.push_back(desc);
    for (int i = 0; i < node->NumberOfChildren(); ++i)
        CollectLights(node->GetChildNode(i), lights);
}

int ThreadCount(const RendParams& params)
{
    if (params.threads > 0)
        return params.threads;
    // hardware_concurrency may return 0 when the count is unknown; one thread is used then.
    const unsigned processors = std::thread::hardware_concurrency();
    return processors > 0 ? int(processors) : 1;
}

}  // namespace

int HostRenderer::Open(INode* scene, INode* viewNode, RendParams& params)
{
    Object* object = viewNode ? viewNode->GetObjectRef() : nullptr;
    // The cast of a null object is null, so a missing view node is refused here as well.
    // SetupFrame relies on this check for its static_cast to CameraObject.
    if (!scene || !dynamic_cast<CameraObject*>(object) || params.width < 1 || params.height < 1)
        return 0;
    camera_ = viewNode;
    params_ = params;
    CollectLights(scene, sceneLights_);
    return 1;
}

void HostRenderer::Close()
{
    camera_ = nullptr;
    // The borrowed pointers go first, then the light descriptions they point to. With camera_
    // null, a Render after Close returns RENDER_FAILED.
    global_.atmospherics.clear();
    lights_.clear();
    for (ObjLightDesc* light : sceneLights_)
        light->DeleteThis();
    sceneLights_.clear();
}

int HostRenderer::Render(TimeValue t, Bitmap& output, RendProgressCallback* progress)
{
    // Rows and columns are counted from the bitmap while ShadePixel scales by params_, so the two
    // sizes must agree.
    if (!camera_ || output.Width() != params_.width || output.Height() != params_.height)
        return RENDER_FAILED;
    SetupFrame(t);
    std::atomic<int> next{0}, done{0};
    std::atomic<bool> stop{false};
    // The calling thread tells the progress, and hears of a cancel, after
    // each row it shades.
    auto work = [&](bool tells) {
        // The atomic increment gives each row to exactly one thread. Rows can finish out of order,
        // so done counts them separately from next. A cancel is seen between rows: a row already
        // begun is completed.
        for (int y = next++; y < output.Height() && !stop; y = next++) {
            for (int x = 0; x < output.Width(); ++x)
                output.At(x, y) = GlimraUtils::AColor(ShadePixel(x, y), 1.0f);
            ++done;
            if (tells && progress && progress->Progress(done, output.Height()) == RENDPROG_ABORT)
                stop = true;
        }
    };
    std::vector<std::thread> threads;
    // Starts at 1 because the calling thread is a worker too: a count of 4 creates three threads.
    for (int i = 1; i < ThreadCount(params_); ++i)
        threads.emplace_back(work, false);
    work(true);
    for (std::thread& thread : threads)
        thread.join();
    return stop ? RENDER_CANCELLED : RENDER_DONE;
}

// The camera, the lights that show and the atmospherics of t, each
// atmospheric's Update first.
void HostRenderer::SetupFrame(TimeValue t)
{
    Interface& core = *GetCOREInterface();
    global_.renderer = this;
    global_.time = t;
    global_.camToWorld = camera_->GetNodeTM(t);
    global_.worldToCam = Inverse(global_.camToWorld);
    global_.fov = static_cast<CameraObject*>(camera_->GetObjectRef())->GetFOV(t);
    global_.devWidth = params_.width;
    global_.devHeight = params_.height;
    global_.farRange = kRayLength;
    background_ = core.GetBackGround();
    // Rebuilt at each frame, since a node may be hidden or shown between two frames. A light
    // without a node counts as visible.
    lights_.clear();
    for (ObjLightDesc* light : sceneLights_) {
        if (light->inode && light->inode->IsNodeHidden())
            continue;
        light->Update(t, true);
        // Needs worldToCam of this frame, which is why the camera is set up before the lights.
        light->UpdateViewDepParams(global_.worldToCam);
        lights_.push_back(light);
    }
    global_.atmospherics = core.UpdateActiveAtmospherics(t);
}

GlimraUtils::Color HostRenderer::ShadePixel(int x, int y)
{
    // The width of a pixel on the plane one unit before the eye; fov spans the image width. At 90
    // degrees and 4 x 2 pixels the step is 0.5, so x runs from -0.75 to 0.75 through the pixel
    // centres, and y from 0.25 in the top row to -0.25.
    const float step = 2.0f * std::tan(0.5f * global_.fov) / float(params_.width);
    const Point3 direction = Normalize(Point3((float(x) + 0.5f - 0.5f * float(params_.width)) * step,
                                              (0.5f * float(params_.height) - float(y) - 0.5f) * step, -1.0f));
    RayShadeContext sc(global_, lights_, direction);
    GlimraUtils::Color colour = background_;
    Point3 trans(1.0f, 1.0f, 1.0f);
    // The effects are handed the same colour and trans one after another, so their order in the
    // list matters.
    for (Atmospheric* effect : global_.atmospherics)
        effect->Shade(sc, Point3(), sc.P(), colour, trans, true);
    return colour;
}
