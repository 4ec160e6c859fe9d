#pragma once

#include "foundation/iArray.h"
#include "max/simulator/Simulator.h"
#include "max/simulator/scripts/ExportFileName.h"

// Writing one particle group of the simulator's cache frames as a PRT
// sequence, one file per frame, as the "Export Particles" dialog asks.
// Host UI thread only.

// The macros of the simulator's export names: the scene file (or the scenes
// folder when the scene has none) + "_Kindral2_frames", and its node's name.
ExportMacros ExportMacrosOf(CSimulator::NodeExtender& extender);

// Whether group index of the frame the simulator shows has the channel;
// false without a frame or such a group.
bool GroupHasChannel(CSimulator::NodeExtender& extender, int group, int channel);

// Writes the channels of the group of frames first .. last, showing each
// frame as it goes, under the expanded template; a frame without the group
// writes nothing. Stops at the first file that cannot be placed ("Invalid
// output filename!") or written (a message names it), or when the progress
// window is cancelled; then reports every channel whose values could not all
// be written. False when stopped by a failure.
bool ExportParticles(CSimulator::NodeExtender& extender, const char* group, const char* fileTemplate, int first,
                     int last, const iArray<int>& channels);
