// Messages through the headless window system, and the canvas primitives the
// controls draw with.
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/win/gui/Gdi.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Window.h"
#include "ui/curves/PixelCanvas.h"

namespace {

constexpr UINT kWork = WM_USER + 1;
// Shared by the window procedure and the pump loop, which have no other link. Relaxed order is
// enough, since the number itself is all that is read and no other data depends on it.
std::atomic<int64_t> handled{0};

LRESULT CountingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kWork) {
        handled.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    // Everything else, creation messages included, needs the default handling: a procedure that
    // answered 0 to WM_NCCREATE would make CreateWindowExW fail.
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND BenchWindow()
{
    // A class name can be registered once per process, while this function runs for each benchmark
    // run, so the static keeps it to the first call.
    static bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = CountingProc;
        wc.lpszClassName = L"BenchWindow";
        return RegisterClassW(&wc) != 0;
    }();
    (void)registered;
    // The window belongs to the calling thread, and that thread has to pump its messages and
    // destroy it.
    return CreateWindowExW(0, L"BenchWindow", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

// Senders notify, this thread pumps, until every message is in.
void BM_NotifyMessages(benchmark::State& state)
{
    const int senders = int(state.range(0));
    constexpr int kEach = 20000;
    HWND hwnd = BenchWindow();
    for (auto _ : state) {
        // Cleared before a sender exists; a later reset could lose messages and leave the pump
        // loop waiting for a total that never comes.
        handled = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < senders; ++t)
            threads.emplace_back([&] {
                // From another thread this call returns without waiting for the window procedure,
                // so a sender can run ahead of the pump.
                for (int i = 0; i < kEach; ++i)
                    SendNotifyMessageW(hwnd, kWork, 0, i);
            });
        MSG msg;
        while (handled.load(std::memory_order_relaxed) < int64_t(senders) * kEach) {
            // Sent messages are delivered to the window procedure inside this call and are not
            // returned in msg, which is why neither the result nor msg is used. The call does not
            // block, so the loop spins until 20000 per sender are counted.
            PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
        }
        for (auto& t : threads)
            t.join();
    }
    state.SetItemsProcessed(state.iterations() * senders * kEach);
    DestroyWindow(hwnd);
}
BENCHMARK(BM_NotifyMessages)->Arg(1)->Arg(8)->UseRealTime();

struct Canvas400x100 {
    // The canvas draws into this memory through the bound pointer, so the vector must keep its
    // size and outlive the drawing.
    std::vector<uint32_t> words = std::vector<uint32_t>(400 * 100, 0);
    PixelCanvas canvas;
    Canvas400x100() { canvas.Bind(words.data(), 400, 100); }
};

void BM_CanvasLines(benchmark::State& state)
{
    Canvas400x100 c;
    float t = 0;
    for (auto _ : state) {
        // The ends move in opposite directions, so the line swings from one diagonal through
        // vertical to the other. The step of 1.3 varies slope and position between pixels.
        c.canvas.Line({t, 0.0f}, {400.0f - t, 100.0f}, 0x00FF8040);
        t = t > 399 ? 0 : t + 1.3f;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CanvasLines);

void BM_CanvasSplats(benchmark::State& state)
{
    Canvas400x100 c;
    float t = 0;
    for (auto _ : state) {
        // Moves along the diagonal, y being a quarter of x as in the 400 x 100 canvas, in steps
        // that land at changing fractions of a pixel.
        c.canvas.PlotSmooth(t, t * 0.25f, 0x00FF8040);
        t = t > 399 ? 0 : t + 0.37f;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CanvasSplats);

void BM_CanvasFilledEllipses(benchmark::State& state)
{
    Canvas400x100 c;
    for (auto _ : state)
        c.canvas.Ellipse({200.3f, 50.6f}, {30.0f, 20.0f}, 0x00FF8040, true);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CanvasFilledEllipses);

void BM_CanvasAsPng(benchmark::State& state)
{
    Canvas400x100 c;
    // Drawn once before the loop, so the file is made from a picture with content and the drawing
    // is not timed.
    c.canvas.Ellipse({200.3f, 50.6f}, {150.0f, 40.0f}, 0x00FF8040, true);
    auto path = (std::filesystem::temp_directory_path() / "window_bench.png").string();
    // Each iteration writes the same path again, so the time includes the file access as well as
    // the encoding.
    for (auto _ : state)
        benchmark::DoNotOptimize(GdiPixels::WritePng({c.words.data(), 400, 100}, path));
    std::filesystem::remove(path);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CanvasAsPng);

}  // namespace
