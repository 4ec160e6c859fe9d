#pragma once

#include <string>
#include <vector>

#include "max/driver/SimulatorSettings.h"
#include "tools/SphereEmitter.h"
#include "foundation/cache/GridChannel.h"

// Cells [low, high) filled with liquid before the first step; line: where
// the scene file gave it.
struct LiquidBox {
    IntPoint low{0, 0, 0};
    IntPoint high{0, 0, 0};
    int line = 0;
};

// What kindral_sim runs: the simulator's parameters, its one emitter, and
// how the frames are stored.
struct Scene {
    std::string name = "fire";  // the frames' file prefix
    SimulatorSettings settings;
    SphereEmitter emitter;
    std::vector<LiquidBox> liquidBoxes;
    int frames = 48;
    int quality = 12;  // storage quality of the grid channels
    // Channels stored besides those every frame has: temperature, velocity.
    int outputMask = int(GridChannel::Bit(GridChannel::kTemperature) | GridChannel::Bit(GridChannel::kVelocityX) |
                         GridChannel::Bit(GridChannel::kVelocityY) | GridChannel::Bit(GridChannel::kVelocityZ));
};

// The built-in fire: about 100 x 100 x 150 cells over 48 frames, a floor
// below and open sides.
Scene DefaultScene();

// Reads a scene file of `name = value` lines over the default scene: the
// simulator parameter names that SetSolverParams reads (vectors as three
// numbers) and the scene's own names ("grid", "fps", "frames", "quality",
// "walls", "emitter_*", and "liquid_box", one box per line). An
// "emitter_radius" of 0 means no emitter. '#' starts a comment. False with a one-line reason
// naming the file and line for a line that cannot be read, an unknown name
// or a bad value: one that does not fit a float or lies outside its
// setting's range. Only regular files of at most 1 MiB, lines of at most
// 4096 bytes; a UTF-8 byte-order mark is skipped, a NUL byte is an error.
// "keep wavelet" turns "keep rgb" on, and "keep rgb" gives the solver the
// colour arrays, as the simulator does.
bool LoadScene(const std::string& path, Scene& scene, std::string& error);

// The same reading of a scene's text; where names the text in messages.
bool LoadSceneText(const std::string& text, const std::string& where, Scene& scene, std::string& error);
