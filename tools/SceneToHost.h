#pragma once

#include <string>
#include <vector>

#include "tools/SceneFile.h"

// One action of the host (a line of its action files) and the scene file's
// line it stands for: 0 for the run's own set-up.
struct HostAction {
    std::string text;
    int line = 0;
};

// The simulator's node in the host scene.
inline constexpr const char* kSimulatorNode = "Kindralis";

// The scene as the host builds it. The system unit is one cell ("cellsz"
// metres), as a scene gives its lengths in cells, and the simulator's grid
// reaches from the origin; the frame rate and animation range are the
// scene's. Then the simulator, its frames written as prefix_N.ylk with at
// most threads threads, and every parameter the scene sets; the emitter and
// the liquid boxes as helpers; last the command panel opened on the
// simulator. Pressing Start is the caller's.
std::vector<HostAction> HostActions(const Scene& scene, const std::string& prefix, int threads);

// Whether name can stand in an action as a parameter of the simulator:
// letters, digits, '_' and inner blanks.
bool IsParameterName(const std::string& name);
