#pragma once

#include <string>

#include "foundation/cache/HostScene.h"

// The sequence prefix of a simulator's cache files, from its path settings:
// "simoutput" (output), "resim_outpath" (resimulation output), "rendinput"
// (input, for playback and rendering) and "resim_inpath" (input of a
// resimulation). The macros expand to:
//   $(implicit)  $(dir)/$(scene)_Kindral2_frames/ND$(handle)_$(nodename),
//                with "_resim" after it for a resimulation;
//   $(dir)       the scene's folder ("." for a bare file name), or the
//                host's standard folder 1 for a scene never saved;
//   $(scene)     the scene's file name, or "Untitled";
//   $(handle)    the simulator node's handle;
//   $(nodename)  the simulator node's name.
// An input setting that begins with $(simoutput) or $(resimoutput) is the
// output of the simulator node named after it (the simulator itself when no
// name follows or no simulator has it): $(resimoutput) its resimulation
// output; $(simoutput) its resimulation output only while this simulator
// resimulates its grid or particles and resimulation is clear.
//
// Scene and node names go in with '/', '\' and ".." replaced by '_', so no
// name reaches outside its folder; the result separates folders with '/'.
// Macro values are not expanded again. Empty for a simulator without a node.
// scenePath, when given and not empty, stands for the host's current scene.
std::string GetCachePath(IHostScene& scene, const IHostSimulator& simulator, bool input, bool resim,
                         const char* scenePath = nullptr);
