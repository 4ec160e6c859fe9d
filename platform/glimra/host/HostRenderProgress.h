#pragma once

#include <atomic>

#include "foundation/ProgressCallback.h"

namespace GlimraUtils {

// The progress of the render under way as plug-ins reach it through the
// renderer's progress export. It lives as long as the library, so a
// plug-in may keep it past a frame, and a stop asked for while the host
// prepares a frame stops that frame as it begins. Each frame's progress
// goes on to that frame's own callback. The stop holds until the next
// render opens.
class HostRenderProgress final : public ProgressCallback {
public:
    static HostRenderProgress& Instance();

    void Open();
    void Close() { open_ = false; }
    bool IsOpen() const { return open_; }
    // The callback of the frame being rendered; null between frames.
    void Bind(ProgressCallback* frame) { frame_ = frame; }

    void SetTotal(int total) override;
    void SetProgress(int done) override;
    void SetText(const char* text) override;
    // The stop asked of the render, or of the frame's own callback.
    int GetAbort() override;
    void SetAbort(int abort) override { abort_ = abort; }
    bool WantsUpdates() override;
    void Update() override;

private:
    std::atomic<bool> open_{false};
    std::atomic<int> abort_{0};
    std::atomic<ProgressCallback*> frame_{nullptr};
};

}  // namespace GlimraUtils
