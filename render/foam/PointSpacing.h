#pragma once

#include "foundation/BBox.h"
#include "foundation/KDTree.h"

namespace foam {

struct PointSpacing {
    double spacing = 1.0;
    bool compact = true;  // no sampled gap exceeded half the box diagonal
};

// The mean distance from a point to its nearest neighbour, over 1000 points
// drawn by a fixed seed from the n points of a built point tree. Gaps wider
// than half the box diagonal are left out and mark the cloud as not
// compact; when every gap is left out the spacing is half the diagonal (1
// for a box without extent). One point or none gives 1.
PointSpacing EstimatePointSpacing(const iKDTree& tree, int n, const BBox& box);

}  // namespace foam
