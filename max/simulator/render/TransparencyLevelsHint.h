#pragma once

#include <optional>
#include <string>

// The transparency levels a geometry-mode render of a width x height image
// wants at a march step of step cells: one per step across the image's
// diagonal, at most 1000. None for a step that is not positive, which
// marches nothing the hint could count.
std::optional<int> TransparencyLevelsWanted(int width, int height, float step);

// Warns, naming the simulator, when the renderer's maximum transparency
// levels fall below what the image wants.
void SuggestTransparencyLevels(const std::string& name, int width, int height, float step, int levels);
