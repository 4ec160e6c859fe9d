#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "foundation/cache/GridChannel.h"
#include "foundation/cache/VisualData.h"
#include "max/simulator/params/ParamIds.h"
#include "max/simulator/run/SimData.h"
#include "max/simulator/run/SimulationRun.h"
#include "max/simulator/run/SimulationStep.h"
#include "max/simulator/tests/SimulatorFixture.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Window.h"
#include "solver/FluidSimW.h"

// A simulator with a worker set up as a run's start leaves it (without
// the scene's settings, which the tests set on the solver directly), the test
// thread standing in for the host's, and the panel window that takes the
// hand-offs as the Simulation rollout does.
class HandOffFixture : public SimulatorFixture {
protected:
    // What reaches the panel besides the hand-offs.
    static constexpr UINT kProbe = WM_USER + 40;

    void SetUp() override
    {
        SimulatorFixture::SetUp();
        simulator = NewSimulator(L"Sim01", &node);
        extender = &simulator->GetNodeExtender();
        pb = simulator->SimPB();
        pb->SetValue(simpb::simoutput, 0, (folder / "cache" / "smoke").wstring());
        static const bool registered = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = PanelProc;
            wc.lpszClassName = L"HandOffFixturePanel";
            return RegisterClassW(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        panel = CreateWindowExW(0, L"HandOffFixturePanel", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        current = this;
    }
    void TearDown() override
    {
        EndWorker();
        DestroyWindow(panel);
        current = nullptr;
        SimulatorFixture::TearDown();
    }

    // The range first..last on a small grid with a warm blob in it.
    void Prepare(int first, int last, int nx = 6, int ny = 6, int nz = 8)
    {
        pb->SetValue(simpb::startframe, 0, first);
        pb->SetValue(simpb::stopframe, 0, last);
        auto* worker = new CFluidSimW;
        CFluidCore& solver = *worker->solver;
        solver.SetGridSize(nx, ny, nz, 0x76);
        const int tpf = core().GetTicksPerFrame();
        solver.params.frameDuration = float(tpf) / float(TIME_TICKSPERSEC);
        // Several steps to a frame, as a fire's flow asks.
        solver.params.minStepsPerFrame = 3.0f;
        const float warm[3] = {2.0f, 0.0f, 0.0f};
        for (int cell = 0; cell < nx * ny * 2; ++cell) {
            solver.SetCellValue(cell, GridChannel::kTemperature, warm);
            solver.SetCellValue(cell, GridChannel::kSmoke, warm);
        }
        CSimulator::NodeExtender::SimData& sim = extender->Sim();
        sim.solver = &solver;
        sim.frameTime = (first - 1) * tpf;
        sim.runStartTime = first * tpf;
        sim.framesSinceBackup = 0;
        sim.panelWindow = std::make_unique<PanelWindow>(panel);
        extender->worker = worker;
    }
    void Start(int threads = 2)
    {
        extender->worker->Start(threads, extender->Sim().panelWindow.get(), 0, reinterpret_cast<uint64_t>(extender));
    }
    // Hands the messages that reach the panel to it until frames frame
    // hand-offs came or nothing more arrives for quiet (the run ended, or
    // its threads wait for an answer that will not come).
    void Pump(int frames, std::chrono::milliseconds quiet = std::chrono::milliseconds(300))
    {
        auto last = std::chrono::steady_clock::now();
        while (frameHandOffs < frames || std::chrono::steady_clock::now() - last < quiet) {
            MSG msg;
            if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                DispatchMessageW(&msg);
                last = std::chrono::steady_clock::now();
            } else if (frameHandOffs >= frames && std::chrono::steady_clock::now() - last >= quiet) {
                break;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }
    void EndWorker()
    {
        if (CFluidSimW* worker = extender->worker) {
            worker->Stop();
            extender->worker = nullptr;
            extender->Sim().solver = nullptr;
            extender->Sim().panelWindow.reset();
            delete worker;
        }
    }
    std::string Prefix() { return extender->GetCachePath(false, false); }
    std::filesystem::path FramePath(int frame) { return Prefix() + "_" + std::to_string(frame) + ".ylk"; }
    std::unique_ptr<IFluidCore::VisualData> LoadFrame(int frame)
    {
        auto data = std::make_unique<IFluidCore::VisualData>();
        EXPECT_TRUE(data->Load(FramePath(frame).c_str(), true)) << FramePath(frame);
        return data;
    }

    CSimulator* simulator = nullptr;
    INode* node = nullptr;
    CSimulator::NodeExtender* extender = nullptr;
    IParamBlock2* pb = nullptr;
    HWND panel = nullptr;
    int stepHandOffs = 0;
    int frameHandOffs = 0;
    int probes = 0;
    // Called on every hand-off before the driver sees it.
    std::function<void(UINT)> beforeHandOff;

private:
    static LRESULT PanelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        HandOffFixture* run = current;
        if (!run)
            return DefWindowProcW(hwnd, message, wParam, lParam);
        auto* target = reinterpret_cast<CSimulator::NodeExtender*>(wParam);
        switch (message) {
        case CFluidSimW::kStepMessage:
            ++run->stepHandOffs;
            if (run->beforeHandOff)
                run->beforeHandOff(message);
            target->OnSimulationStep();
            return 0;
        case CFluidSimW::kFrameMessage:
            ++run->frameHandOffs;
            if (run->beforeHandOff)
                run->beforeHandOff(message);
            target->OnNewFrame();
            return 0;
        case WM_TIMER:
            if (wParam == kResimWaitTimer)
                run->extender->OnNewFrame();
            return 0;
        case kProbe:
            ++run->probes;
            return 0;
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
        }
    }

    static inline HandOffFixture* current = nullptr;
};
