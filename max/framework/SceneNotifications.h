#pragma once

#include "platform/maxsdk/sdk/Notify.h"

// The scene events the plug-in follows from attach on. The parts that own
// the handlers give them as their units load; attach registers them with
// the host, in the host's order, and never takes them back.
enum class SceneEvent {
    // A file about to be opened, the system about to be reset or a new
    // scene about to be made.
    kSceneChange,
    kUnitsChange,
    kNodeRenamed,
    // A render starts; one of its frames is about to be evaluated (the
    // call parameter points to its time); a frame was rendered; the
    // render ended.
    kPreRender,
    kRenderPreEval,
    kPostRenderFrame,
    kPostRender,
};

void SetSceneNotificationHandler(SceneEvent event, NOTIFYPROC handler);

// Registers every handler given, with no parameter of its own.
void RegisterSceneNotifications();
