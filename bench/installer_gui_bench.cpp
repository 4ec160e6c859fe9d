// The wizard's drawn parts: a 1600 × 1200 picture shrunk to 750 × 521, a
// 1 MB PNG and a 1 MB JPEG decoded, and one render and one paint of the
// themed progress bar (these two need a display; run them through
// installer/ui/gui/tests/with_display.sh).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/mstream.h>

#include "bench/LoadAverage.h"
#include "installer/ui/gui/ImageLoader.h"
#include "installer/ui/gui/ImageScaling.h"
#include "installer/ui/gui/wxCustomProgressBar.h"

namespace {

// A photograph-like picture: smooth shading with some grain.
wxImage Picture(int width, int height, int grain)
{
    // The false leaves the pixels uncleared, since the loop below writes all three bytes of every
    // pixel.
    wxImage image(width, height, false);
    // The fixed seed gives the same grain in every run, so times and encoded sizes stay
    // comparable.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-grain, grain);
    unsigned char* rgb = image.GetData();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, rgb += 3) {
            // Red rises from left to right and green from top to bottom. The clamp must come
            // before the cast: at x = 0 a noise of -24 would otherwise wrap to 232, a bright dot
            // in a dark edge.
            rgb[0] = static_cast<unsigned char>(std::clamp(x * 255 / width + noise(random), 0, 255));
            rgb[1] = static_cast<unsigned char>(std::clamp(y * 255 / height + noise(random), 0, 255));
            rgb[2] = static_cast<unsigned char>(std::clamp(128 + noise(random), 0, 255));
        }
    return image;
}

// Grows the picture until its encoded form reaches about 1 MB.
std::vector<unsigned char> EncodedNearOneMegabyte(wxBitmapType type)
{
    // The comma expression registers the image handlers once per process; SaveFile needs the one
    // for its type.
    static const bool handlers = (wxInitAllImageHandlers(), true);
    (void)handlers;
    // Starts at 400 × 300 and adds 50 rows a turn. There is no upper limit: the loop ends because
    // the grain compresses badly and the encoded size grows with the picture.
    for (int side = 300;; side += 50) {
        wxImage image = Picture(side * 4 / 3, side, 24);
        // The JPEG encoder reads this quality; PNG is lossless and takes no notice of it.
        image.SetOption(wxIMAGE_OPTION_QUALITY, 90);
        wxMemoryOutputStream out;
        image.SaveFile(out, type);
        if (out.GetSize() >= 1000000) {
            std::vector<unsigned char> bytes(out.GetSize());
            out.CopyTo(bytes.data(), bytes.size());
            return bytes;
        }
    }
}

void Decode(benchmark::State& state, wxBitmapType type)
{
    // Encoding happens before the timed loop, so only decoding is measured.
    const std::vector<unsigned char> bytes = EncodedNearOneMegabyte(type);
    int width = 0;
    for (auto _ : state) {
        wxImage image;
        ImageLoader::LoadImage(image, bytes.data(), static_cast<int64_t>(bytes.size()));
        width = image.GetWidth();
        benchmark::DoNotOptimize(image.GetData());
    }
    // The search stops at the first size of at least 1,000,000 bytes, so the exact size and the
    // picture's width depend on the format and are reported with the time.
    state.counters["bytes"] = static_cast<double>(bytes.size());
    state.counters["width"] = width;
    state.counters["load"] = LoadAverage();
}

void BM_DecodePng(benchmark::State& state)
{
    Decode(state, wxBITMAP_TYPE_PNG);
}
BENCHMARK(BM_DecodePng)->Unit(benchmark::kMillisecond);

void BM_DecodeJpeg(benchmark::State& state)
{
    Decode(state, wxBITMAP_TYPE_JPEG);
}
BENCHMARK(BM_DecodeJpeg)->Unit(benchmark::kMillisecond);

void BM_ShrinkPicture(benchmark::State& state)
{
    const wxImage source = Picture(1600, 1200, 24);
    // The cache outlives the passes, so what the first one leaves in it is there for the rest. The
    // two axes shrink by different factors, 1600 / 750 = 2.13 and 1200 / 521 = 2.30.
    ResampleWeightCache cache;
    for (auto _ : state) {
        wxImage result;
        ResampleImage(cache, result, source, 750, 521);
        benchmark::DoNotOptimize(result.GetData());
    }
    state.counters["load"] = LoadAverage();
}
BENCHMARK(BM_ShrinkPicture)->Unit(benchmark::kMillisecond);

bool ToolkitStarted()
{
    // The toolkit is started at most once per process, and a failure is remembered too, so both
    // bar benchmarks get the same answer.
    static const bool started = [] {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display)
            return false;
        // The application object must be set before wxEntryStart, which otherwise looks for one to
        // create itself.
        wxApp::SetInstance(new wxApp);
        static char name[] = "installer_gui_bench";
        static char* argv[] = {name, nullptr};
        int argc = 1;
        // CallOnInit runs only if wxEntryStart succeeded.
        return wxEntryStart(argc, argv) && wxTheApp->CallOnInit();
    }();
    return started;
}

// A page's bar as the wizard makes it: 400 × 24, radius 4.
void ProgressBar(benchmark::State& state, bool rebuild)
{
    if (!ToolkitStarted()) {
        state.SkipWithError("no display");
        return;
    }
    auto* frame = new wxFrame(nullptr, wxID_ANY, "bench");
    auto* bar = new wxCustomProgressBar(frame, wxID_ANY, 100, wxPoint(0, 0), wxSize(400, 24), 0, 4);
    bar->SetBackgroundColour(wxColour(90, 90, 110));
    bar->SetForegroundColour(wxColour(230, 120, 40));
    wxBitmap target(400, 24, 24);
    wxMemoryDC dc(target);
    // One paint before the loop keeps the work of a first draw out of the time.
    bar->Draw(dc);
    unsigned value = 0;
    for (auto _ : state) {
        if (rebuild) {
            bar->Rebuild();
        } else {
            // 101 is prime, so steps of 37 pass through all values from 0 to 100 before repeating
            // (0, 37, 74, 10, ...), and two paints in a row never show the same value.
            value = (value + 37) % 101;
            bar->SetValue(value);
            bar->Draw(dc);
        }
    }
    state.counters["load"] = LoadAverage();
    dc.SelectObject(wxNullBitmap);
    // The frame owns the bar as its child window and destroys it too; deleting the bar here as
    // well would free it twice.
    delete frame;
}

void BM_ProgressBarRebuild(benchmark::State& state)
{
    ProgressBar(state, true);
}
BENCHMARK(BM_ProgressBarRebuild)->Unit(benchmark::kMicrosecond);

void BM_ProgressBarPaint(benchmark::State& state)
{
    ProgressBar(state, false);
}
BENCHMARK(BM_ProgressBarPaint)->Unit(benchmark::kMicrosecond);

}  // namespace
