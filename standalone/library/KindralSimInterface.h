#pragma once

#include <cstdint>

#include "foundation/Transform.h"
#include "foundation/Vector.h"
#include "platform/glimra/sdk/FrameDataReport.h"
#include "platform/glimra/sdk/InterfaceIds.h"
#include "platform/glimra/sdk/PluginBase.h"

class KindralFrameData;
namespace CGlimraBridge {
class Bridge;
}

namespace GlimraUtils {
class GlimraContext;
}

namespace Kindral {

// The liquid surface of a simulation as a provider hands it over.
struct KindralMesh {
    uint64_t callerValue = 0;  // set by the caller, left alone here
    int32_t vertexCount = 0;
    int32_t faceCount = 0;
    GlimraUtils::Vector* positions = nullptr;
    GlimraUtils::Vector* normals = nullptr;
    GlimraUtils::Vector* velocities = nullptr;  // or null
    int32_t* faces = nullptr;      // three vertex indexes per face
};

// The out record of getFrameTicks: in the loop mode the loop blend weight
// and the frame it blends with, else -1 and 0.
struct LoopBlend {
    float weight = -1.0f;
    float frame = 0.0f;
};

// The node-frames block: where a simulation's grid sits in the world at
// the start and the end of the render frame.
struct NodeFrames {
    enum Index {
        kNodeStart,            // node to world at frame start
        kNodeEnd,              // node to world at frame end
        kNodeStartInverse,
        kNodeEndInverse,
        kCellsToSimulator,     // inverse of the frame's grid transform
        kSimulatorToCells,     // the frame's grid transform
        kCellsToWorldStart,
        kCellsToWorldEnd,
        kWorldToCellsStart,
        kWorldToCellsEnd,
        kCount,
    };
    GlimraUtils::Transform transforms[kCount];
    // World units per cell at frame start: the length of the first axis of
    // kCellsToWorldStart, whatever way the node is turned.
    float cellScale = 1.0f;
};

// Builds the block from the node's start and end transforms and the
// frame's grid transform (simulator space to cells). A transform that
// cannot be inverted keeps its own value in its inverse's place.
NodeFrames BuildNodeFrames(const GlimraUtils::Transform& nodeStart, const GlimraUtils::Transform& nodeEnd,
                           const GlimraUtils::Transform& simulatorToCells);

// The visibility switches of a simulation, as its parameters set them.
struct VisibilitySettings {
    bool camera = true;
    bool reflections = true;
    bool refractions = true;
    bool gi = true;
    bool shadows = true;
    int32_t selfShadow = 0;
};

// The ray-type bits of a shading context, as the visibility test reads them.
namespace RayFlag {
constexpr uint8_t kPrimary = 0x01;
constexpr uint8_t kReflection = 0x02;
constexpr uint8_t kRefraction = 0x04;
constexpr uint8_t kShadow = 0x08;
constexpr uint8_t kGI = 0x10;
}  // namespace RayFlag

// Whether a ray of these flags and depth sees the volume. The depth is the
// ray level, 0 for a ray that starts at the camera (not the renderer's ray
// depth word, which numbers camera rays 2); castByOwnFireLight tells a
// shadow ray of the simulation's own fire light from the others.
bool IsVisibleTo(const VisibilitySettings& settings, uint8_t rayFlags, int32_t rayLevel, bool castByOwnFireLight);

// The ray-type bits of the visibility test from the renderer's own.
uint8_t VisibilityFlagsOf(const GlimraUtils::GlimraContext& context);

// The library's own interface, through which the stand-alone plug-ins reach
// a simulation's frame data. Frames belong to the provider; callers never
// free them, and a frame stays valid until the provider's frame end.
class KindralSimInterface : public PluginInterface {
public:
    static constexpr GlimraUtils::InterfaceId kId = GlimraUtils::InterfaceIds::kKindralSimulator;

    GlimraUtils::InterfaceId getInterfaceID() const override { return kId; }
    const char* getInterfaceName() const override { return "EXT_KINDRAL_SIMULATOR"; }

    // The node-frames block, or null for a provider without a node.
    virtual const NodeFrames* getTransforms() { return nullptr; }
    virtual void setNodeTransforms(const GlimraUtils::Transform&, const GlimraUtils::Transform&) {}
    // The frame at a cache time in ticks, or null.
    virtual KindralFrameData* loadFrameAtTicks(int32_t ticks) = 0;
    // The frame for a render time in frames, or null.
    virtual KindralFrameData* loadFrameAtTime(double time) = 0;
    virtual CGlimraBridge::Bridge* getRenderer(int32_t) { return nullptr; }
    virtual void prepareDisplacement(int32_t) {}
    // Non-zero when the frame data may be used.
    virtual int32_t lockFrame() { return 1; }
    virtual void unlockFrame() {}
    virtual void beginFrameUpdate() {}
    virtual void endFrameUpdate() {}
    virtual int32_t isRenderable() { return 0; }
    // The grid channel of a kind (0 emission, 1 diffuse, 2 transparency, 3
    // surface), or -1 for another kind.
    virtual int32_t getChannelArg(int32_t) { return 0; }
    virtual int32_t isVisible(GlimraUtils::GlimraContext&) { return 0; }
    // The cache time in ticks for a render time.
    virtual int32_t getFrameTicks(double, uint32_t, LoopBlend*) { return 0; }
    virtual void getKindralMesh(KindralMesh& mesh)
    {
        mesh.vertexCount = 0;
        mesh.faceCount = 0;
    }
};

// A simulation's frames as the renderer's programs ask for them, through the
// simulation interface part it is made on.
class SimFrameReport final : public GlimraUtils::FrameDataReport {
public:
    explicit SimFrameReport(KindralSimInterface& sim) : sim(sim) {}
    PluginBase* getPlugin() override { return sim.getPlugin(); }
    bool hasFrameData(double time) override { return sim.loadFrameAtTime(time) != nullptr; }
    bool drawsFrameData() override { return sim.isRenderable() != 0; }

private:
    KindralSimInterface& sim;
};

// The simulation interface of a plug-in object, or null.
inline KindralSimInterface* SimInterfaceOf(PluginBase* plugin)
{
    PluginInterface* part = plugin ? plugin->getInterface(KindralSimInterface::kId) : nullptr;
    return static_cast<KindralSimInterface*>(part);
}

}  // namespace Kindral
