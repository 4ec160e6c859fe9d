#pragma once

#include "platform/maxsdk/sdk/Notify.h"

// The host's render notifications, as attach registers them: a render's
// start collects the scene's simulators into the atmospheric effect and
// sets each one up; each frame's pre-evaluation (call parameter: a pointer
// to the frame's time) prepares them and lists the volumes the effect
// draws; after a frame the frame's self-illumination maps go; the render's
// end cleans every simulator up.
void OnPreRender(void* param, NotifyInfo* info);
void OnRenderPreEval(void* param, NotifyInfo* info);
void OnPostRenderFrame(void* param, NotifyInfo* info);
void OnPostRender(void* param, NotifyInfo* info);
