#pragma once

#include "max/simulator/Simulator.h"
#include "platform/maxsdk/sdk/Notify.h"

// What the simulators do when the scene around them changes. Each handler
// runs on the host's thread with the host's notification record.

// A file about to be opened, the system about to be reset or a new scene:
// every simulator shown on its own node is stopped and cleaned.
void StopSimulationsOnSceneChange(void* param, NotifyInfo* info);

// Ends the extender's run and releases its frame; the frames of an unsaved
// scene's implicit cache go too, since nothing could find them again.
void StopAndClean(CSimulator::NodeExtender& extender);

// The open rollouts of every selected simulator shown on its node show
// their values again, in the new units.
void OnUnitsChange(void* param, NotifyInfo* info);

// A node renamed "kv@@export" exports the whole scene beside its file, one
// renamed "kv@@import" imports a file the user picks; the name is compared
// exactly and the node keeps it.
void OnNodeRenamed(void* param, NotifyInfo* info);
