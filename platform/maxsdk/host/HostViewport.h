#pragma once

#include <string>

class Interface;
class INode;

// The viewport verbs of an action file, on the core's active view:
//   viewport W H front|top|CAMERA: a W x H view looking along +y (front) or
//     down -z (top), orthographic and framing every object's world box, or
//     a perspective through the camera node named CAMERA
//   snapshot FILE: redraws every object into the view and writes it as PNG
//   pick X Y: the first node in scene order whose object the pixel hits
class HostViewport {
public:
    explicit HostViewport(Interface& core) : core_(core) {}
    // camera: the node of a view other than front or top. False with a
    // reason; report tells the view's mapping.
    bool Frame(int width, int height, const std::string& view, INode* camera, std::string& report, std::string& error);
    bool Snapshot(const std::string& path, std::string& report, std::string& error);
    // Clears the active view and draws every object into it.
    void DrawObjects();
    // The node hit, or null.
    INode* Pick(int x, int y);

private:
    bool FrameOrthographic(const std::string& view, std::string& report);

    Interface& core_;
};
