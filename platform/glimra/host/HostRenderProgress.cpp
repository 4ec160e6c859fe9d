/*
 * Passes progress calls on to whichever frame callback is bound and drops them when none is, while
 * the stop request is kept here, apart from the frames, until Open clears it.
 */
#include "platform/glimra/host/HostRenderProgress.h"

namespace GlimraUtils {

HostRenderProgress& HostRenderProgress::Instance()
{
    static HostRenderProgress progress;
    return progress;
}

void HostRenderProgress::Open()
{
    abort_ = 0;
    open_ = true;
}

void HostRenderProgress::SetTotal(int total)
{
    // The pointer is read once into a local, so a Bind(nullptr) from another thread between the
    // test and the call cannot make this a call through null.
    if (ProgressCallback* frame = frame_)
        frame->SetTotal(total);
}

void HostRenderProgress::SetProgress(int done)
{
    if (ProgressCallback* frame = frame_)
        frame->SetProgress(done);
}

void HostRenderProgress::SetText(const char* text)
{
    if (ProgressCallback* frame = frame_)
        frame->SetText(text);
}

int HostRenderProgress::GetAbort()
{
    if (abort_ != 0)
        return abort_;
    ProgressCallback* frame = frame_;
    return frame ? frame->GetAbort() : 0;
}

bool HostRenderProgress::WantsUpdates()
{
    ProgressCallback* frame = frame_;
    return frame && frame->WantsUpdates();
}

void HostRenderProgress::Update()
{
    if (ProgressCallback* frame = frame_)
        frame->Update();
}

}  // namespace GlimraUtils
