#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Color.h"
#include "foundation/DVector.h"
#include "platform/glimra/sdk/SceneParameter.h"

namespace GlimraUtils {

// The stand-alone renderer's scene file, line by line:
//
//   # a comment
//   image 640 480
//   camera 0 2 -8  0 1 0  45         position, target, horizontal field of view
//   camera 0 -8 2  0 0 1  45  0 0 1  the same, and the up direction (y by default)
//   frames 0 10                      first and last frame
//   subdivs 3                        3 x 3 stratified samples per pixel (1 by default)
//   background 0.1 0.1 0.2           the colour behind everything (black by default)
//   light 3 6 -2  1 1 1  50          a point light: position, colour, intensity
//   channels 1000 5078               render channels kept as extra images, by id
//   node floor transform(1 0 0  0 1 0  0 0 1  0 0 0) 0.8 0.8 0.8
//                                    a geometry source's instance, placed
//                                    and coloured (several nodes may name it)
//   plugin KindralisCache cache        type and instance name
//     cache_path = "out/fire"
//     TPF = 1000
//     smooth_threshold = [0.1 0.2]     a list
//     play_speed = @0 1.0 @10 2.0      keys: time, then the value there
//     simple_color = (0.2 0.2 0.2 1)   a colour, with or without alpha
//     node_transform = transform(1 0 0  0 1 0  0 0 1  0 0 0)
//     cache = &cache                   another instance of the scene
//   end
//
// Values are integers, reals, true or false, quoted strings (a backslash
// escapes a quote or a backslash), colours, transforms and references.

struct ParameterDecl {
    std::string name;
    int line = 0;
    bool list = false;  // written in brackets
    std::vector<ParamKey> keys;
};

struct InstanceDecl {
    std::string type;
    std::string name;
    int line = 0;
    std::vector<ParameterDecl> parameters;
};

struct CameraDecl {
    DVector position{0, 0, -10};
    DVector target{0, 0, 0};
    double fieldOfView = 45.0;
    DVector up{0, 1, 0};
};

struct LightDecl {
    DVector position;
    Color color{1, 1, 1};
    float intensity = 1.0f;
};

struct NodeDecl {
    std::string geometry;  // an instance of the scene
    int line = 0;
    double transform[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    Color colour{0.5f, 0.5f, 0.5f};
    float ior = 0.0f;  // 0: a diffuse surface; else a dielectric of this index
};

struct SceneDescription {
    int width = 640;
    int height = 480;
    int firstFrame = 0;
    int lastFrame = 0;
    int subdivs = 1;
    Color background{0, 0, 0};
    Color ambient{0, 0, 0};  // the sky's light on every diffuse surface
    CameraDecl camera;
    std::vector<LightDecl> lights;
    std::vector<int32_t> channels;
    std::vector<InstanceDecl> instances;
    std::vector<NodeDecl> nodes;
};

// The longest range of frames a scene or a command line may give; frame
// numbers start at 0, so that the images' names sort.
constexpr int kMaxFrameCount = 100000;

// Where a scene file is wrong, and why.
struct SceneError {
    int line = 0;
    std::string message;
};

// Parses a whole scene file; false with the first error. Any bytes are
// safe input.
bool ParseScene(std::string_view text, SceneDescription& scene, SceneError& error);

}  // namespace GlimraUtils
