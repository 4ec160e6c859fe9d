#pragma once

#include <atomic>
#include <chrono>

#include "foundation/ProgressCallback.h"

namespace GlimraUtils {

// The renderer's progress callback: counts finished tiles, optionally shows
// them with an estimate of the time left on stderr, and carries the abort
// request that stops a render between tiles.
class RenderProgress final : public ProgressCallback {
public:
    explicit RenderProgress(bool showOnStderr = false) : show(showOnStderr) {}

    void SetTotal(int n) override;
    void SetProgress(int n) override;
    void SetText(const char*) override {}
    int GetAbort() override { return abort.load() ? 1 : 0; }
    void SetAbort(int on) override { abort.store(on != 0); }
    bool WantsUpdates() override { return false; }
    void Update() override {}

    // Safe from any thread, also from a signal handler.
    void RequestAbort() { abort.store(true); }
    int Progress() const { return progress.load(); }
    int Total() const { return total.load(); }

private:
    bool show;
    std::atomic<bool> abort{false};
    std::atomic<int> total{0};
    std::atomic<int> progress{0};
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

}  // namespace GlimraUtils
