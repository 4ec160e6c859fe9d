/*
 * Turns tile counts into a percent of the whole sequence and a time left. SetTotal gives the tiles
 * of a pass, SetProgress works out the frame's percent and decides whether Show prints it, and
 * FrameDone clears the per-frame state for the next frame. EndLine closes a line still being
 * rewritten, so that Message starts on a fresh one.
 */
#include "platform/glimra/standalone/SequenceProgress.h"

#include <algorithm>
#include <cstdarg>

namespace GlimraUtils {

namespace {

constexpr auto kInPlaceInterval = std::chrono::milliseconds(100);

}  // namespace

// A count below 1 becomes 1, since Show divides by it. stopRequest is kept by reference and must
// outlive this object.
SequenceProgress::SequenceProgress(std::FILE* out, bool inPlace, int firstFrame, int frameCount,
                                   const std::atomic<int>& stopRequest)
    : out(out), inPlace(inPlace), frameCount(frameCount > 0 ? frameCount : 1), stopRequest(stopRequest),
      frame(firstFrame)
{
}

void SequenceProgress::FrameDone()
{
    ++frame;
    ++framesDone;
    tiles = 0;
    lastQuarter = -1;
    percentOfFrame = 0;
}

void SequenceProgress::SetTotal(int n) { tiles = n; }

void SequenceProgress::SetProgress(int n)
{
    // A frame's later pass counts its own tiles from 0: what a frame has
    // shown never goes back.
    const int percent = std::max(percentOfFrame, tiles > 0 ? int(100LL * n / tiles) : 100);
    percentOfFrame = percent;
    const auto now = std::chrono::steady_clock::now();
    if (inPlace) {
        // 100 percent ignores the interval, so a frame's end is shown.
        if (percent < 100 && now - lastShown < kInPlaceInterval)
            return;
    } else {
        const int quarter = percent / 25;
        if (quarter <= lastQuarter || quarter == 0)
            return;
        lastQuarter = quarter;
    }
    lastShown = now;
    Show(percent);
}

void SequenceProgress::Show(int percentOfFrame)
{
    // Second frame of 4 at 50 percent: 1.5 / 4 = 0.375, shown as 37%. After 30 s the time left is
    // 30 * 0.625 / 0.375 = 50 s.
    const double done = (framesDone + percentOfFrame / 100.0) / frameCount;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int percent = int(done * 100.0);
    char eta[32] = "ETA --";
    if (done > 0.0)
        std::snprintf(eta, sizeof(eta), "ETA %.0f s", elapsed * (1.0 - done) / done);
    std::fprintf(out, "%sframe %d (%d of %d): %3d%%  %s", inPlace ? "\r" : "", frame, framesDone + 1, frameCount,
                 percent, eta);
    if (inPlace) {
        std::fprintf(out, "\033[K");
        lineOpen = true;
    } else {
        std::fprintf(out, "\n");
    }
    std::fflush(out);
}

void SequenceProgress::EndLine()
{
    if (lineOpen)
        std::fprintf(out, "\n");
    lineOpen = false;
}

void SequenceProgress::Finish() { EndLine(); }

void SequenceProgress::Message(int, int level, const char* fmt, ...)
{
    if (level > kLevelWarning)
        return;
    EndLine();
    char text[512];
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    // A text cut to fit the buffer has lost its own newline and gets one here.
    const bool ended = n > 0 && size_t(n) < sizeof(text) && text[n - 1] == '\n';
    std::fprintf(out, ended ? "%s" : "%s\n", text);
    std::fflush(out);
}

}  // namespace GlimraUtils
