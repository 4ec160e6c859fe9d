/*
 * Runs the two GPU preview commands, saving a range of frames as images and computing a
 * self-illumination map. Both first need the preview's engine and end with a message box when
 * there is none. Saving steps the scene's time frame by frame, makes sure that the engine has
 * presented that frame, and writes the picture. Self-illumination works on the current frame only:
 * the shader computes the map on the processor side, and the engine receives it before it is
 * freed.
 */
#include "max/simulator/panels/PreviewButtons.h"

#include <algorithm>
#include <string>

#include "foundation/Log.h"
#include "foundation/cache/CacheFileNames.h"
#include "max/framework/Messages.h"
#include "max/framework/ProgressWindow.h"
#include "max/framework/TransformConversion.h"
#include "max/simulator/params/ParamIds.h"
#include "max/simulator/preview/Preview.h"
#include "max/simulator/render/NodeExtenderShader.h"
#include "max/simulator/run/SimulationStep.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/win/dialogs/MessageBox.h"
#include "platform/win/gui/MessageQueue.h"
#include "ui/preview/VolumeVis.h"

namespace {

constexpr const char* kNoGpuPreview = "Please enable the GPU preview first!";

VolumeVis* EngineOrTell(HWND window)
{
    VolumeVis* engine = CSimulator::Preview::Engine();
    if (engine == nullptr)
        ShowMessage(window, kNoGpuPreview, MB_ICONERROR | MB_OK);
    return engine;
}

bool Cancelled(KindralProgressWnd* progress)
{
    // Without a progress window there is nothing to cancel, and no messages are pumped. Otherwise
    // the queue is emptied first, so that a click on the window's cancel button is handled before
    // the abort state is read.
    if (progress == nullptr)
        return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    return progress->GetAbort() != 0;
}

// The frame at t into the engine and rendered; false when it does not load.
bool RenderFrame(CSimulator& simulator, VolumeVis& engine, TimeValue t)
{
    CSimulator::NodeExtender& extender = simulator.GetNodeExtender();
    if (extender.LoadFrame(t) == 0 || extender.player.current == nullptr)
        return false;
    // A map uploaded for another frame must not light this one.
    engine.ReleaseIllumMap();
    simulator.UpdateGpuPreview(t, extender);
    engine.Render(IsSimulatorSelected());
    return true;
}

}  // namespace

void SaveGpuPreviewFrames(CSimulator& simulator, HWND window)
{
    VolumeVis* engine = EngineOrTell(window);
    IParamBlock2* common = simulator.CommonPB();
    IParamBlock2* sim = simulator.SimPB();
    if (engine == nullptr || common == nullptr || sim == nullptr)
        return;
    // Resimulating either the grid or the particles selects the resimulated cache's path as the
    // base of the image names.
    const bool resim =
        sim->GetInt(simpb::resim_resimulate_grid, 0) || sim->GetInt(simpb::resim_resimulate_particles, 0);
    const std::string base = WithForwardSlashes(simulator.GetNodeExtender().GetCachePath(false, resim).c_str());
    const bool alpha = common->GetInt(commonpb::gpu_alpha, 0) != 0;
    const int first = common->GetInt(commonpb::gpu_save_from, 0), last = common->GetInt(commonpb::gpu_save_to, 0);
    KindralProgressWnd* progress = GetProgressWnd();
    if (progress) {
        progress->SetAbort(0);
        progress->SetText("Saving GPU preview frames");
        // Both ends count: 10 to 20 makes 11 frames. A reversed range gives 0, and the loop does
        // not run.
        progress->SetTotal(std::max(last - first + 1, 0));
        progress->Begin();
    }
    Interface& core = *GetCOREInterface();
    for (int frame = first; frame <= last; ++frame) {
        if (progress) {
            progress->SetProgress(frame - first);
            progress->Update();
        }
        if (Cancelled(progress))
            break;
        // What was shown belongs to the time before.
        engine->ClearPresented();
        // Scene time is in ticks, 4800 to the second: at 30 frames per second a frame is 160
        // ticks, so frame 10 lies at 1600.
        const TimeValue t = frame * core.GetTicksPerFrame();
        core.SetTime(t);
        // Setting the time may already have made the preview draw this frame; only if the flag is
        // still down is it loaded and rendered here.
        if ((engine->StateBits() & VolumeVis::kPresented) == 0 && !RenderFrame(simulator, *engine, t)) {
            LogPrintf("GPU preview frame %d not saved: its cache frame does not load\n", frame);
            continue;
        }
        // Asked again after the render, so that a cancel during it writes no image. Images of
        // earlier frames stay.
        if (Cancelled(progress))
            break;
        const std::string path = SequenceFrameName(base, frame, "png");
        if (!engine->SaveImage(path, alpha))
            LogPrintf("GPU preview image not written: %s\n", path.c_str());
    }
    if (progress)
        progress->End();
}

void SelfIlluminateGpuPreview(CSimulator& simulator, HWND window)
{
    VolumeVis* engine = EngineOrTell(window);
    CSimulator::NodeExtender& extender = simulator.GetNodeExtender();
    IParamBlock2* common = simulator.CommonPB();
    if (engine == nullptr || common == nullptr || extender.node == nullptr || !extender.shader)
        return;
    const TimeValue t = GetCOREInterface()->GetTime();
    if (extender.LoadFrame(t) == 0 || extender.player.current == nullptr)
        return;
    // The render's frame set-up, without the displacement the map does not need.
    CSimulator::NodeExtender::Shader& shader = *extender.shader;
    simulator.BeginRendFrame(extender, t, 0, 1);
    // The setting counts from 0, so d runs from 1 to 101; a setting of 1 gives d = 2 and passes 2
    // * 2 * 2 = 8 on.
    const int d = std::clamp(common->GetInt(commonpb::prv_dwnsmp, t), 0, 100) + 1;
    const int failed = shader.CalcSelfIllumination(float(d * d * d));
    // Released before the result is tested, so a failure does not keep the volume.
    shader.FreeVolume();
    if (failed != 0)
        return;
    const IntPoint size(shader.selfIllumSize[0], shader.selfIllumSize[1], shader.selfIllumSize[2]);
    engine->UploadIllumMap(reinterpret_cast<float*>(shader.selfIllumMap.Data()), size);
    shader.selfIllumMap.Free();
}
