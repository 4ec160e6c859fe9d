#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "foundation/Transform.h"
#include "foundation/Vector.h"
#include "render/mesher/Mesher.h"
#include "render/mesher/OceanFade.h"

namespace GlimraUtils {
class GlimraContext;
}

namespace Kindral {

class KindralRenderer;

// The simulator plug-in's surface record for the mesher: the ocean and the
// camera in cells, and the render-time displacement "displ2" of the bridge,
// faded over a band above the ocean. Each thread that calls Eval gets a
// shading context of its own. The contexts carry the render threads' data,
// by which textures keep their per-thread state; when the mesher has more
// threads than the render, contexts that share one thread's data take
// turns.
class WATER final : public Mesher::WATERSURFACE {
public:
    using Vector = GlimraUtils::Vector;

    WATER();
    ~WATER() override;

    using Mesher::WATERSURFACE::Eval;
    // Zero without a bridge or without its displacement flag; else the
    // texture's three components times the fade weight and the multiplier,
    // y and z swapped in axis mode 1, in cells.
    Vector& Eval(Vector& out, const Vector& p, int thread) const override;

    // count contexts from the bridge's bound renderer, for one build; none
    // without a bound renderer (the texture then reads 0).
    void MakeContexts(int32_t count);

    KindralRenderer* bridge = nullptr;
    GlimraUtils::Transform cellsToWorld{1};
    GlimraUtils::Matrix worldToCells{Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)};
    int32_t axisMode = 2;
    float multiplier = 1.0f;
    OceanFade fade;
    double rayTime = 0.0;

private:
    GlimraUtils::GlimraContext* ContextOfCallingThread() const;

    std::unique_ptr<GlimraUtils::GlimraContext[]> contexts;
    int32_t contextCount = 0;
    // One per render thread, held only while contexts share one.
    std::unique_ptr<std::mutex[]> turns;
    int32_t threadCount = 0;
    uint64_t build = 0;
    mutable std::atomic<int32_t> nextSlot{0};
};

}  // namespace Kindral
