// The wizard on the shipped description: from an opened engine to the first
// page drawn, and one sub-page switch (the installation parameters and the
// settings after Customize, back and forth). Needs a display: run it
// through installer/ui/gui/tests/with_display.sh.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include <wx/app.h>
#include <wx/init.h>

#include "bench/LoadAverage.h"
#include "installer/engine/Installer.h"
#include "installer/engine/util/Utf8Files.h"
#include "installer/ui/gui/wizard/MainFrame.h"
#include "installer/ui/gui/wizard/WxGUI.h"

namespace {

bool Toolkit()
{
    // wx is started once per process and both benchmarks share the outcome; a failed start is
    // remembered and not tried again.
    static const bool started = [] {
        // Tested before wx is touched, with an empty value treated like a missing one, so that a
        // machine without a display skips the benchmarks.
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == 0)
            return false;
        wxApp::SetInstance(new wxApp);
        // Static and writable, because the toolkit takes non-const arguments and may refer to them
        // after this function returns.
        static char name[] = "wizard_bench";
        static char* argv[] = {name, nullptr};
        int argc = 1;
        return wxEntryStart(argc, argv) && wxTheApp->CallOnInit();
    }();
    return started;
}

// An engine on the shipped description, at its first dialog.
bool OpenShipped(Installer& engine)
{
    long size = 0;
    char* text = nullptr;
    // Success is 0 here, as in the calls below. The text then belongs to this function.
    if (ReadWholeFile(INSTALL_XML, &size, &text) != 0)
        return false;
    // The result is kept so that the text can be freed on both paths before the decision to
    // return.
    const bool parsed = engine.Description().Parse(text) == 0;
    delete[] text;
    // The steps build on each other and stop at the first failure: parsing comes before the
    // product description, and that before the dialogs.
    if (!parsed || engine.ReadProductDescription() != 0 || engine.ReadDialogs(0) != 0)
        return false;
    engine.SetGraphical(1);
    engine.ReadColourTheme();
    engine.ReadControlVariables();
    engine.SetCurrentDialog(0);
    return true;
}

void BM_FirstPageDrawn(benchmark::State& state)
{
    if (!Toolkit()) {
        state.SkipWithError("no display");
        return;
    }
    for (auto _ : state) {
        // The clock is already running, so opening the engine on the description counts toward
        // each iteration.
        Installer engine;
        if (!OpenShipped(engine)) {
            state.SkipWithError("the shipped description does not load");
            return;
        }
        WxGUI gui(0);
        gui.SetEngine(&engine);
        MainFrame* frame = gui.CreateMainFrame();
        gui.ShowPageItems(0, -1, 1);
        // Update paints what is due at once, and Yield handles the events still queued, so the
        // page is drawn before the clock stops.
        frame->Update();
        wxTheApp->Yield(true);
        state.PauseTiming();
        // Destroying a frame is deferred in wx. The Yield after it lets that happen while gui and
        // engine, declared in this scope, still exist.
        frame->Destroy();
        wxTheApp->Yield(true);
        state.ResumeTiming();
    }
    state.counters["load"] = LoadAverage();
}
BENCHMARK(BM_FirstPageDrawn)->Unit(benchmark::kMillisecond);

void BM_SubPageSwitch(benchmark::State& state)
{
    if (!Toolkit()) {
        state.SkipWithError("no display");
        return;
    }
    Installer engine;
    if (!OpenShipped(engine)) {
        state.SkipWithError("the shipped description does not load");
        return;
    }
    WxGUI gui(0);
    gui.SetEngine(&engine);
    MainFrame* frame = gui.CreateMainFrame();
    // The sub-pages belong to dialog 1 and follow the Customize choice, so both are put in place
    // before the loop.
    engine.GoToDialog(1, &gui);
    engine.SetVariable("CUSTOMIZE", "1");
    int sub = 1;
    for (auto _ : state) {
        engine.GoToSubDialog(1, sub, &gui);
        gui.ShowPageItems(1, sub, 1);
        frame->Update();
        // Alternates 1, 2, 1, 2, so each iteration changes to a different sub-page and does not
        // just redraw the current one.
        sub = sub == 1 ? 2 : 1;
    }
    state.counters["load"] = LoadAverage();
    frame->Destroy();
    wxTheApp->Yield(true);
}
BENCHMARK(BM_SubPageSwitch)->Unit(benchmark::kMillisecond);

}  // namespace
