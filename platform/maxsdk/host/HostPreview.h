#pragma once

#include <string>

#include "platform/maxsdk/host/HostViewport.h"

class Interface;

// The extended-viewport verbs of an action file:
//   preview open W H: the first panel a plug-in registered opens in a
//     viewport area of W x H and is redrawn
//   preview snapshot FILE: the viewports are redrawn (every object into the
//     active view, then the redraw callbacks) and the picture the panel's
//     innermost window shows is written as PNG
class HostPreview {
public:
    HostPreview(Interface& core, HostViewport& viewport) : core_(core), viewport_(viewport) {}
    bool Open(int width, int height, std::string& report, std::string& error);
    bool Snapshot(const std::string& path, std::string& report, std::string& error);

private:
    Interface& core_;
    HostViewport& viewport_;
};
