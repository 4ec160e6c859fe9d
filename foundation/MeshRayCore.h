#pragma once

#include "foundation/BBox.h"
#include "foundation/Transform.h"
#include "foundation/TriangleTree.h"
#include "foundation/iArray.h"

// The ray core of a scene body: a body's triangles in a kd-tree, in body
// space, and its placement in grid cells. The scene runner's bodies and the
// host's obstacle and source nodes cast through it.
class MeshRayCore {
public:
    // Builds the tree over a copy of the triangles; false when there are none
    // or the tree could not be built.
    bool SetTriangles(const iArray<TriangleTree::Triangle>& triangles);
    // Body space to grid cells; false, keeping the previous placement, when
    // it cannot be inverted.
    bool SetPlacement(const GlimraUtils::Transform& bodyToGrid);
    const GlimraUtils::Transform& Placement() const { return bodyToGrid; }
    // The corners of the body-space box carried into grid cells.
    void GridBox(BBox& out) const;
    // The first triangle met along the grid-space ray at a distance of at
    // least start (grid units): its distance, its unit front normal in grid
    // space and the hit point in body space. False on a miss.
    bool Cast(const float origin[3], const float direction[3], float start, float& distance, float normal[3],
              GlimraUtils::Vector& bodyPoint) const;

private:
    TriangleTree tree;
    BBox bodyBox{GlimraUtils::Vector(0, 0, 0), GlimraUtils::Vector(0, 0, 0)};
    GlimraUtils::Transform bodyToGrid{1};
    GlimraUtils::Transform gridToBody{1};
};
