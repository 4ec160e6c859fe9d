#pragma once

#include "foundation/BBox.h"
#include "foundation/KDTree.h"
#include "foundation/Transform.h"

// The ray core of a scene body: its placement in grid cells and the rays
// the solver casts at a kd-tree of its triangles in body space. The scene
// runner's bodies and the host's obstacle and source nodes cast through it,
// so that the same triangles placed alike give the same cells.
class MeshRayCore {
public:
    // What a cast met.
    struct Hit {
        int item = -1;                   // the tree's triangle
        float distance = 0.0f;           // along the grid-space ray, grid units
        GlimraUtils::Vector bodyPoint;   // where, in body space
    };

    // Body space to grid cells; false, keeping the previous placement, when
    // it cannot be inverted.
    bool SetPlacement(const GlimraUtils::Transform& bodyToGrid);
    const GlimraUtils::Transform& Placement() const { return bodyToGrid; }
    // The corners of a body-space box carried into grid cells.
    void GridBox(const BBox& bodyBox, BBox& out) const;
    // The first triangle of tree met along the grid-space ray at a distance
    // of at least start (grid units); false on a miss. stats, when given,
    // counts what the traversal looked at.
    bool Cast(const iKDTree& tree, const float origin[3], const float direction[3], float start, Hit& hit,
              iKDTree::Statistics* stats = nullptr) const;
    // A body-space front normal in grid space, of unit length (zero stays
    // zero): normals carry over by the inverse transpose of the placement,
    // so they stay perpendicular to a stretched body's faces.
    void GridNormal(const GlimraUtils::Vector& bodyNormal, float out[3]) const;

private:
    GlimraUtils::Transform bodyToGrid{1};
    GlimraUtils::Transform gridToBody{1};
};
