// Repainting the curve controls on their windows, and the binding's update
// after a parameter change. One thread; the headless window system draws
// into memory, so this is the controls' own work.
#include <benchmark/benchmark.h>

#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Window.h"
#include "ui/curves/DiagramControl.h"
#include "ui/curves/GradientControl.h"
#include "ui/framework/CurveControlClasses.h"
#include "ui/framework/WindowFramework.h"

namespace {

// The window is made once, on the first call, and every control shares it. That call also
// registers the control classes, so it has to come before a control is created.
HWND Parent()
{
    static HWND parent = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = L"CurveBenchParent";
        RegisterClassW(&wc);
        WindowFramework::RegisterCurveControls(nullptr);
        return CreateWindowExW(0, L"CurveBenchParent", L"", WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr, nullptr,
                               nullptr);
    }();
    return parent;
}

// Parent() is evaluated as an argument, so the classes are registered before CreateWindowExW looks
// up className. Callers downcast the result unchecked, so className must match the type they cast
// to.
CIWnd* MakeControl(const wchar_t* className, int width, int height)
{
    HWND hwnd = CreateWindowExW(0, className, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height, Parent(), nullptr,
                                nullptr, nullptr);
    return WindowFramework::FromHandle(hwnd);
}

void BM_GradientRepaint400x100(benchmark::State& state)
{
    auto* gradient = static_cast<GradientControl*>(MakeControl(L"ColorGradientControl", 400, 100));
    const float positions[] = {0.0f, 0.2f, 0.5f, 0.7f, 1.0f};
    const GlimraUtils::Color colours[] = {{0, 0, 0}, {1, 0, 0}, {1, 0.5f, 0}, {1, 1, 0}, {1, 1, 1}};
    gradient->SetKeys(positions, 5, colours, 5);
    for (auto _ : state) {
        // Calling the handler directly keeps message dispatch out of the measured time.
        gradient->OnPaint(nullptr);
        benchmark::DoNotOptimize(gradient->Canvas().Pixels()[0]);
    }
}
BENCHMARK(BM_GradientRepaint400x100)->Unit(benchmark::kMicrosecond);

void BM_DiagramRepaint400x300(benchmark::State& state)
{
    auto* diagram = static_cast<CDiagramControl*>(MakeControl(L"DiagramControl", 400, 300));
    diagram->SetNumPoints(15);
    // x runs from 100 to 1500 in equal steps, while y jumps about within 0 to 10 (0, 4, 8, 1, 5,
    // 9, ...), giving a jagged curve that is the same on every run.
    for (int i = 0; i < 15; ++i)
        diagram->SetPoint(i, 100.0f * float(i + 1), float((i * 37) % 11), false);
    // Conversion and fitting happen once, before the loop, so only painting is timed.
    diagram->ConvertPoints(0);
    diagram->Fit();
    for (auto _ : state) {
        diagram->OnPaint(nullptr);
        benchmark::DoNotOptimize(diagram->Canvas().Pixels()[0]);
    }
}
BENCHMARK(BM_DiagramRepaint400x300)->Unit(benchmark::kMicrosecond);

}  // namespace
