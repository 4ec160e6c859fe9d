/*
 * Renders a run of frames through the active view's camera into numbered PNG files and reports
 * progress after each one written. RenderSequence makes its refusals in a fixed order, camera,
 * frame range, folder, then renderer, before it opens the renderer, loops over the frames and
 * closes it. The stop signal is the shared state: the callback reads it inside a frame, the loop
 * reads it between frames, and the result reads it once more to tell a requested stop from a
 * failure.
 */
#include "platform/maxsdk/host/RenderSequence.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/maxsdk/host/HostRenderer.h"
#include "platform/maxsdk/host/StopSignals.h"
#include "platform/maxsdk/sdk/Bitmap.h"
#include "platform/maxsdk/sdk/CameraObject.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/win/WideText.h"

namespace {

// A stop signal cancels the frame being rendered.
class StopOnSignal : public RendProgressCallback {
public:
    int Progress(int, int) override { return StopSignal() != 0 ? RENDPROG_ABORT : RENDPROG_CONTINUE; }
};

bool MakeRendererCurrent(Interface& core, const std::string& name, std::string& error)
{
    // An empty name keeps the current renderer, while a given name makes a new one even when the
    // current renderer is of that class.
    if (name.empty() && core.GetCurrentRenderer())
        return true;
    const std::wstring wanted = name.empty() ? L"Host Renderer" : std::wstring(name.begin(), name.end());
    ClassDesc* desc = core.GetClassDirectory().FindClassByName(wanted);
    if (!desc || desc->SuperClassID() != RENDERER_CLASS_ID) {
        error = "no renderer class named " + (name.empty() ? std::string("Host Renderer") : name);
        return false;
    }
    // Create answers a void pointer, so it is first taken back to Animatable; the dynamic_cast can
    // then check that the object really is a Renderer.
    auto* renderer = dynamic_cast<Renderer*>(static_cast<Animatable*>(desc->Create(0)));
    if (!renderer) {
        error = "the renderer " + name + " could not be made";
        return false;
    }
    core.AssignCurRenderer(renderer);
    return true;
}

std::string FramePath(const RenderRequest& request, int frame)
{
    char number[16];
    // Four digits are the least, not the most: frame 3 gives .0003.png and frame 12345 gives
    // .12345.png.
    std::snprintf(number, sizeof(number), ".%04d.png", frame);
    return (std::filesystem::path(request.folder) / (request.name + number)).string();
}

std::string Remaining(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.0f s", seconds);
    return text;
}

}  // namespace

bool RenderSequence(Interface& core, const RenderRequest& request, std::ostream& progress, std::string& error)
{
    ViewExp& view = core.GetActiveViewExp();
    INode* camera = view.GetViewCamera();
    if (!camera || !dynamic_cast<CameraObject*>(camera->GetObjectRef())) {
        error = "the view has no camera to render through (viewport W H CAMERA first)";
        return false;
    }
    if (request.last < request.first) {
        error = "the last frame comes before the first";
        return false;
    }
    std::error_code made;
    std::filesystem::create_directories(request.folder, made);
    if (made) {
        error = "cannot create " + request.folder + ": " + made.message();
        return false;
    }
    if (!MakeRendererCurrent(core, request.renderer, error))
        return false;
    const int width = view.getGW()->Width(), height = view.getGW()->Height();
    core.SetRendWidth(width);
    core.SetRendHeight(height);
    RendParams params;
    core.SetupRendParams(params);
    if (!core.OpenCurRenderer(camera, params)) {
        error = "the renderer cannot render through " + win::WideToUtf8(camera->GetName());
        return false;
    }
    StopOnSignal stop;
    const auto start = std::chrono::steady_clock::now();
    const int count = request.last - request.first + 1;
    bool ok = true;
    // The signal is tested here too, so one that arrives while a PNG is being written starts no
    // further frame.
    for (int i = 0; i < count && ok && StopSignal() == 0; ++i) {
        const int frame = request.first + i;
        Bitmap image(width, height);
        const int rendered = core.CurRendererRenderFrame(frame * Interface::GetTicksPerFrame(), image, &stop);
        if (rendered != RENDER_DONE) {
            // A frame ended by a stop signal counts as success and leaves error alone; without a
            // signal it is a failure. Either way the loop ends before SavePng, so the unfinished
            // image is not written.
            ok = StopSignal() != 0;
            if (!ok)
                error = rendered == RENDER_CANCELLED ? "the render was cancelled at frame " + std::to_string(frame) +
                                                           "; the frames written are kept"
                                                     : "the renderer failed at frame " + std::to_string(frame);
            break;
        }
        const std::string path = FramePath(request, frame);
        if (!image.SavePng(path)) {
            error = "cannot write " + path;
            ok = false;
            break;
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The estimate is the mean time of a finished frame times the frames left: 6 s after 2 of
        // 5 frames gives 6 / 2 * 3 = 9 s.
        progress << "render: frame " << frame << " (" << i + 1 << " of " << count << ") " << path << ", ETA "
                 << Remaining(elapsed / (i + 1) * (count - i - 1)) << std::endl;
    }
    // The loop is left by break and not by return, so the opened renderer is closed after a
    // failure too.
    core.CloseCurRenderer();
    return ok;
}
