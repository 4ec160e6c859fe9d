#pragma once

#include "foundation/ProgressCallback.h"

namespace GlimraUtils {

// The base of callbacks that only take messages: they show no progress, keep
// no display alive and never ask to stop. Derived classes override Message.
class MessageOnlyProgress : public ProgressCallback {
public:
    void SetTotal(int) override {}
    void SetProgress(int) override {}
    void SetText(const char*) override {}
    int GetAbort() override { return 0; }
    bool WantsUpdates() override { return false; }
    void Update() override {}
};

}  // namespace GlimraUtils
