#pragma once

#include <array>
#include <vector>

#include "foundation/cache/VisualData.h"

namespace Kindral {

// Velocities of the current frame's cells, in cells per simulated second,
// from how far the uvw coordinates (channels 7 to 9) moved by the next
// frame: a cell of the next frame whose uvw points back at a current cell
// gives that cell its displacement over one frame. Fills out with one array
// per axis over the current grid (cells no next-frame cell maps to stay 0);
// leaves out empty when the next frame lacks a uvw channel, a grid is
// empty or the frame has no duration. Nothing of either frame is changed.
void DeriveUvwVelocities(const IFluidCore::VisualData& current, const IFluidCore::VisualData& next,
                         std::array<std::vector<float>, 3>& out);

}  // namespace Kindral
