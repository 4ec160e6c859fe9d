#pragma once

#include <ostream>
#include <string>

class Interface;

// A range of frames rendered through the active view's camera at the
// view's size, one PNG per frame: DIR/NAME.FFFF.png, FFFF the frame with
// four digits. renderer names the renderer's class (the host's own,
// "Host Renderer", when the scene has no current renderer and none is
// named); a named one becomes current. Progress, with an estimate of the
// time left, goes to progress, a line per frame. A stop signal ends the
// render after the frame being rendered; the images written stay. A
// render cancelled another way (a plug-in's Cancel) keeps them too, and
// answers false with that reason. False with a reason in error.
struct RenderRequest {
    int first = 0, last = 0;
    std::string folder;
    std::string name;
    std::string renderer;
};
bool RenderSequence(Interface& core, const RenderRequest& request, std::ostream& progress, std::string& error);
