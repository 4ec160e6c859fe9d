// Renders the renderer's test scene into a PNG image.
//   glimra_render [--width W] [--height H] [--subdivs N] [--threads N] [--out file.png]

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/glimra/RenderProgress.h"
#include "platform/glimra/TestScene.h"
#include "platform/glimra/sdk/GlimraRenderer.h"

namespace {

// A signal handler gets only the signal number, so it reaches the progress object through this
// pointer.
GlimraUtils::RenderProgress* activeProgress = nullptr;

// Does no more than set an atomic flag, as little else is allowed in a signal handler; the render
// ends on its own and main reports it.
void StopOnInterrupt(int)
{
    if (activeProgress)
        activeProgress->RequestAbort();
}

bool ParsePositive(const char* text, int& out)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Rejects trailing text such as "12px"; an empty text reads as 0 and fails the lower bound.
    // out keeps its old value on failure.
    if (!end || *end != '\0' || value < 1 || value > 100000)
        return false;
    out = int(value);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    GlimraUtils::RenderSettings settings;
    std::string out = "glimra_test_scene.png";
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        const bool hasValue = i + 1 < argc;
        // Numeric flags share one path through a pointer to their setting; it stays null for any
        // other flag.
        int* target = flag == "--width"     ? &settings.width
                      : flag == "--height"  ? &settings.height
                      : flag == "--subdivs" ? &settings.subdivs
                      : flag == "--threads" ? &settings.threads
                                            : nullptr;
        if (target && hasValue && ParsePositive(argv[i + 1], *target)) {
            // Steps over the value just read, so that it is not taken for a flag.
            ++i;
        } else if (flag == "--out" && hasValue) {
            out = argv[++i];
        } else {
            std::fprintf(stderr, "glimra_render: bad argument '%s'\n", argv[i]);
            // Usage errors exit with 2, failed renders and writes with 1.
            return 2;
        }
    }
    GlimraUtils::TestScene testScene;
    GlimraUtils::RenderProgress progress(true);
    activeProgress = &progress;
    // Installed after the pointer is set, so an early interrupt is not lost.
    std::signal(SIGINT, StopOnInterrupt);
    GlimraUtils::GlimraRenderer renderer(testScene.scene, settings);
    bool saved = false;
    const bool completed = renderer.Render(0, 0, &progress,
                                           [&](int, const GlimraUtils::Image& image, const GlimraUtils::RenderChannels&) {
                                               // Stays false if no image is delivered, which is
                                               // then reported as a failed write.
                                               saved = GlimraUtils::SavePng(image, out);
                                           });
    // From here on an interrupt finds null and does nothing.
    activeProgress = nullptr;
    if (!completed) {
        std::fprintf(stderr, "glimra_render: stopped before the image was finished\n");
        return 1;
    }
    if (!saved) {
        std::fprintf(stderr, "glimra_render: could not write %s\n", out.c_str());
        return 1;
    }
    std::printf("%s: %dx%d on %d threads\n", out.c_str(), settings.width, settings.height, renderer.ThreadCount());
    return 0;
}
