#pragma once

#include <map>
#include <string>
#include <vector>

#include "foundation/TriangleTree.h"
#include "foundation/Vector.h"
#include "foundation/cache/SourceSample.h"
#include "tools/SphereEmitter.h"
#include "foundation/cache/GridChannel.h"

// Cells [low, high) filled with liquid before the first step; line: where
// the scene file gave it.
struct LiquidBox {
    IntPoint low{0, 0, 0};
    IntPoint high{0, 0, 0};
    int line = 0;
};

// An obstacle or a source: an OBJ file's triangles placed in the grid,
// optionally moving, and what it emits. Lengths are in grid cells, angles
// in degrees.
struct SceneBodySetup {
    bool source = false;  // "source = FILE.obj", else "obstacle = FILE.obj"
    std::string file;     // as the scene names it
    std::string path;     // the file, found beside the scene file
    int line = 0;         // of its "obstacle" or "source" line
    // "body_name": what the body calls itself, and so the name of the
    // particles its sources birth ("Particles of NAME"); empty: the kind and
    // line ("source of line 12").
    std::string name;
    // body space to grid: p -> position + R(spin t) R(rotation) (scale p),
    // then velocity t added; rotation turns about x, then y, then z; spin is
    // an axis times its rate, degrees per second.
    GlimraUtils::Vector position{0, 0, 0};
    GlimraUtils::Vector rotation{0, 0, 0};
    GlimraUtils::Vector scale{1, 1, 1};
    GlimraUtils::Vector velocity{0, 0, 0};
    GlimraUtils::Vector spin{0, 0, 0};
    int solid = -1;       // -1: an obstacle is solid, a source is not
    int voxelMode = -1;   // -1: the simulator's "objvox"
    int clearInside = 0;
    float attraction = 0.0f;
    float velocityMultiplier = 1.0f;
    // Source values by GridChannel id where mask has the bit: liquid or
    // temperature (1), smoke (2), velocity (4..6, cells per second), fuel
    // (10), particle birth rate (11).
    uint32_t mask = 0;
    float values[32] = {};
    // A source replaces toward its values by a percentage per second
    // (100: at once) unless "source_strength" sets a rate.
    float strength = 100.0f;
    bool percentage = true;
    int particleType = 0;
    iArray<TriangleTree::Triangle> triangles;  // filled by LoadScene

    bool Solid() const { return solid < 0 ? !source : solid != 0; }
    // The body by its kind and line ("source of line 12").
    std::string KindAndLine() const { return (source ? "source of line " : "obstacle of line ") + std::to_string(line); }
};

// The simulator's parameters as a scene sets them: numbers and switches by
// their parameter names, vectors by theirs, each with the line that set it;
// the simulator's own values stand for every name a scene leaves out.
struct SimulatorSettings {
    std::map<std::string, double> values;
    std::map<std::string, GlimraUtils::Vector> vectors;
    std::map<std::string, int> lines;  // 0: not from a scene file's line

    float frameRate = 30.0f;
    IntPoint gridSize{0, 0, 0};  // cells
    // Boundary setting per axis: bit 0 a wall on the low side, bit 1 on the
    // high side, bit 2 wrap on both.
    int boundary[3] = {};

    // The parameter's value, or fallback when the scene sets none.
    double Get(const std::string& name, double fallback = 0.0) const
    {
        auto it = values.find(name);
        return it != values.end() ? it->second : fallback;
    }
    bool On(const std::string& name) const { return Get(name) != 0.0; }
};

// What kindral_sim runs: the simulator's parameters, its one emitter, and
// how the frames are stored.
struct Scene {
    std::string name = "fire";  // the frames' file prefix
    std::string path;           // the scene file; empty for the built-in scene
    SimulatorSettings settings;
    SphereEmitter emitter;
    std::vector<LiquidBox> liquidBoxes;
    std::vector<SceneBodySetup> bodies;
    int frames = 48;
    int quality = 12;  // storage quality of the grid channels
    // Channels stored besides those every frame has: temperature, velocity.
    int outputMask = int(GridChannel::Bit(GridChannel::kTemperature) | GridChannel::Bit(GridChannel::kVelocityX) |
                         GridChannel::Bit(GridChannel::kVelocityY) | GridChannel::Bit(GridChannel::kVelocityZ));
    // What the file holds that is taken but worth a word ("file:line: ..."):
    // a name given again, whose last line counts.
    std::vector<std::string> warnings;
};

// The built-in fire: about 100 x 100 x 150 cells over 48 frames, a floor
// below and open sides.
Scene DefaultScene();

// Reads a scene file of `name = value` lines over the default scene: the
// simulator's parameter names (numbers; "extgrav" as three; whether the
// simulator has the name is its own to answer) and the scene's own names ("grid", "fps", "frames", "quality",
// "walls", "emitter_*", "liquid_box", one box per line, and the bodies:
// "obstacle" or "source" = an OBJ file, followed by its "body_*" and
// "source_*" lines). An
// "emitter_radius" of 0 means no emitter. '#' starts a comment. False with a one-line reason
// naming the file and line for a line that cannot be read or a bad value:
// one that does not fit a float or lies outside its setting's range. Only regular files of at most 1 MiB, lines of at most
// 4096 bytes; a UTF-8 byte-order mark is skipped, a NUL byte is an error.
// "keep wavelet" turns "keep rgb" on, as the wavelet band needs the colour
// arrays. LoadScene also reads each body's OBJ
// file, beside the scene file unless its path is absolute; a file missing,
// malformed or without triangles is an error naming the body's line.
bool LoadScene(const std::string& path, Scene& scene, std::string& error);

// The same reading of a scene's text; where names the text in messages.
bool LoadSceneText(const std::string& text, const std::string& where, Scene& scene, std::string& error);
