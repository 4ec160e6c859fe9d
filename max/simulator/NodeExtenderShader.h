#pragma once

#include "max/simulator/Simulator.h"
#include "render/bridge/GlimraBridge.h"

class Texmap;

// The simulator's render-side volume: the bridge the renderer shades, with
// the texture maps, progress and motion answered from the simulator.
class CSimulator::NodeExtender::Shader : public CGlimraBridge::Bridge {
public:
    static constexpr int kMapSlots = 8;

    explicit Shader(NodeExtender& owner) : owner_(owner) {}

    void SetProgressText(const char* caption) override;
    void EndProgress() override;
    // The shared progress window, begun afresh; null when there is none.
    GlimraUtils::ProgressCallback* BeginProgress() override;
    // Transparent black for a channel without a map; the renderer's threads
    // call these at once.
    GlimraUtils::AColor SampleTexture(int map, const GlimraUtils::Vector& uvw,
                                      const GlimraUtils::Vector& p) const override;
    bool HasMap(int map) const override;
    // Zero while the shown frame has no velocity.
    GlimraUtils::Vector GetCellMotion(const GlimraUtils::Vector& p) const override;
    // The simulator with which non-zero, else its node.
    void* GetOwner(int which) override;

    Texmap* maps[kMapSlots] = {};
    // Where maps look points up: position and object position.
    Matrix3 positionTM, objectPositionTM;
    TimeValue renderTime = 0;
    float motionFactor = 1.0f;
    // Grid to world, grid to object, world to grid, object to grid.
    Matrix3 gridToWorld, gridToObject, worldToGrid, objectToGrid;

private:
    NodeExtender& owner_;
};
