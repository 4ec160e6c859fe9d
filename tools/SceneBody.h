#pragma once

#include <string>

#include "foundation/cache/IFluidCore.h"
#include "foundation/MeshRayCore.h"
#include "foundation/TriangleTree.h"
#include "tools/SceneFile.h"

// The scene runner's obstacle or source as the solver sees it: the OBJ
// body's triangles cast through a MeshRayCore, placed by the scene's lines
// at the time of each step, and the source values it emits at every hit and
// cell.
class SceneBody : public IFluidCore::IRigidBody {
public:
    // False, with the reason, when the triangles make no tree or the
    // placement cannot be inverted.
    bool Init(const SceneBodySetup& setup, const std::string& name, std::string& error);

    // The placement at scene time t (seconds) in a grid grown by offset cells
    // on its low sides. True when it moved by more than 0.001 since the last
    // call; false, keeping the last placement, when it cannot be inverted.
    bool PlaceAt(double t, const GlimraUtils::Vector& offset);
    // Whether the body's grid box reaches any cell of a grid of size n.
    bool MeetsGrid(const IntPoint& n) const;

    int Intersect(const float origin[3], const float direction[3], float maxDistance, SourceSample& hit,
                  int* counters) override;
    void GetBox(BBox& out) override { ray.GridBox(bodyBox, out); }
    void GetTransform(GlimraUtils::Transform& out) override { out = ray.Placement(); }
    // The solver has dropped the registration; the scene keeps the body.
    void Release() override { registered = false; }
    float GetVelocityMultiplier() override { return setup.velocityMultiplier; }
    int GetFlags() override { return (setup.Solid() ? 1 : 0) | (setup.percentage ? 2 : 0); }
    int ClearInside() override { return setup.clearInside; }
    void Sample(const IntPoint& cell, SourceSample& out) override;
    const char* GetName() override { return name.c_str(); }
    int GetVoxelMode() override { return setup.voxelMode; }
    float GetAttraction() override { return setup.attraction; }
    // A scene sets no particle life, so its particles never die of age (life
    // mode 0); a random life of 0 would remove each one the step it is born.
    int GetCounts(float*, float*) override { return 0; }

    // The placement of the setup at time t, before the grid's offset.
    static GlimraUtils::Transform Placement(const SceneBodySetup& setup, double t);

    bool registered = false;

private:
    void FillSources(SourceSample& out) const;

    SceneBodySetup setup;
    std::string name;
    TriangleTree tree;
    BBox bodyBox{GlimraUtils::Vector(0, 0, 0), GlimraUtils::Vector(0, 0, 0)};
    MeshRayCore ray;
};
