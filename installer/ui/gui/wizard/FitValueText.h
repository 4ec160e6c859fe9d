#pragma once

#include <functional>
#include <string>

// Shortens an install parameter's value text to the room it has: a path
// keeps its head and tail around "...", an option name is cut at a blank.
// measure gives a text's width in pixels. kind is the field's display kind
// (30 a path, 32 an option name; others are never shortened).
struct FittedText {
    std::string shown;
    bool shortened = false;
};
FittedText FitValueText(const std::string& full, int kind, int room, const std::function<int(const std::string&)>& measure);
