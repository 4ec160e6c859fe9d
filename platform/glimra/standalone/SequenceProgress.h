#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>

#include "foundation/ProgressCallback.h"

namespace GlimraUtils {

// The progress of a render of several frames on a terminal: the frame, the
// percent of the whole sequence and the time left. On a terminal one line
// is rewritten in place; elsewhere (a log, a pipe) a plain line is written
// at every quarter of a frame. Within a frame the figures only grow, over
// all its passes. Warnings and errors of the plug-ins go to
// the same stream on lines of their own.
class SequenceProgress final : public ProgressCallback {
public:
    // stopRequest: non-zero once the render is to stop (a signal number, set
    // from a signal handler).
    SequenceProgress(std::FILE* out, bool inPlace, int firstFrame, int frameCount, const std::atomic<int>& stopRequest);

    // Called once each frame is finished; the next one follows.
    void FrameDone();
    // Ends the in-place line.
    void Finish();

    void SetTotal(int n) override;
    void SetProgress(int n) override;
    void SetText(const char*) override {}
    int GetAbort() override { return stopRequest.load() != 0 ? 1 : 0; }
    bool WantsUpdates() override { return false; }
    void Update() override {}
    void Message(int, int level, const char* fmt, ...) override __attribute__((format(printf, 4, 5)));

private:
    void Show(int percentOfFrame);
    void EndLine();

    std::FILE* out;
    const bool inPlace;
    const int frameCount;
    const std::atomic<int>& stopRequest;
    int frame;
    int framesDone = 0;  // frames finished before the current one
    int tiles = 0;
    int lastQuarter = -1;
    int percentOfFrame = 0;  // the most the current frame has reached
    bool lineOpen = false;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastShown{};
};

}  // namespace GlimraUtils
