#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "foundation/Color.h"
#include "foundation/Transform.h"
#include "foundation/Vector.h"
#include "render/bridge/GlimraBridge.h"
#include "standalone/library/ClearCellsSearch.h"

class KindralFrameData;

namespace GlimraUtils {
class GlimraContext;
class GlimraRenderer;
class TextureInterface;
}  // namespace GlimraUtils

namespace Kindral {

class KindralInstance;
class KindralSimInterface;

// The camera as the frame begin copies it from the renderer: what the
// liquid mesher needs to extend a surface to the horizon.
struct CameraData {
    GlimraUtils::Vector position{0, 0, 0};   // world, plus the scene origin
    GlimraUtils::Vector direction{0, 0, 1};  // the view direction
    GlimraUtils::Vector down{0, -1, 0};      // the image's downward direction
    int32_t width = 640;                     // image width in pixels
    float fieldOfView = 1.0f;                // horizontal, radians
    float height = 480.0f;                   // image height in pixels
    GlimraUtils::DVector sceneOrigin{0, 0, 0};
};

// The rigid motion of a grid over the frame interval, in cells-to-world
// terms: a grid point g moves with sum_i g_i * rotation.axis[i] + translation.
struct GridMotion {
    GlimraUtils::Vector axis{0, 0, 0};  // the rotation, its length the angle
    GlimraUtils::Matrix rotation{GlimraUtils::Vector(0, 0, 0), GlimraUtils::Vector(0, 0, 0),
                                 GlimraUtils::Vector(0, 0, 0)};
    GlimraUtils::Vector translation{0, 0, 0};

    GlimraUtils::Vector VelocityAt(const GlimraUtils::Vector& g) const { return rotation.Apply(g) + translation; }
};

// The motion between two cells-to-world transforms.
GridMotion DeriveGridMotion(const GlimraUtils::Transform& startInverse, const GlimraUtils::Transform& endInverse);

// A vector at a ray's hit distance t in pixel steps of the ray's screen
// derivatives: for v = a X + b Y + c (X x Y), with X and Y the position
// steps along the image's x and y at t, the result is (a, -b, 0).
GlimraUtils::Vector ProjectVectorToScreen(const GlimraUtils::GlimraContext& context, double t,
                                          const GlimraUtils::Vector& v);

// The stand-alone volume renderer: the bridge answering the volume
// shader's callbacks from the stand-alone renderer, with one shading
// context per render thread for textures, the renderer's progress display
// and the frame's velocities.
class KindralRenderer : public CGlimraBridge::Bridge {
public:
    static constexpr int kTextureSlots = 8;
    static constexpr int kVelocityMap = 7;

    KindralRenderer();
    ~KindralRenderer() override;

    // Frame begin: one texture context per render thread of renderer, the
    // earlier ones released first.
    void BindRenderer(GlimraUtils::GlimraRenderer* renderer);
    // Frame end: gives the contexts back; harmless without any.
    void ReleaseContexts();
    int32_t ContextCount() const { return contextCount; }
    GlimraUtils::GlimraRenderer* BoundRenderer() const { return renderer; }

    // The render thread the calling thread is, for the samplers, which get
    // no context; -1 outside a render thread. The marching caller sets it.
    static void SetCallingThread(int32_t index);
    static int32_t CallingThread();
    // The ray time of a render thread's current ray; ignored beyond the
    // bound threads.
    void SetRayTime(int32_t thread, double time);

    // Stores the frame's transforms and derives the grid's own motion.
    bool SetGridTransforms(const GlimraUtils::Transform& start, const GlimraUtils::Transform* end);
    const GridMotion& Motion() const { return gridMotion; }

    // --- Volume shader hooks.
    void SetProgressText(const char* caption) override;
    int ReportProgress(int done, int total) override;
    void EndProgress() override;
    GlimraUtils::ProgressCallback* BeginProgress() override;
    GlimraUtils::AColor SampleTexture(int map, const GlimraUtils::Vector& gridColor, const GlimraUtils::Vector& p) const override;
    bool HasMap(int map) const override;
    GlimraUtils::Vector GetCellMotion(const GlimraUtils::Vector& p) const override;
    // The clear cells are searched on a thread of their own, so that the
    // frame's set-up goes on beside them; TakeClearCells makes them the
    // shader's, before any ray marches. A search not taken by the frame's
    // end is dropped then.
    void FindClearCells() override;
    void TakeClearCells();
    void DropClearCells() { clearCellsSearch.Drop(); }

    // --- Bridge hooks: hits are shaded only for rays the simulator sees.
    int IsShadeable(GlimraUtils::GlimraContext& context) override;

    // Solid mode: the geometry instance's shade data shades the hits;
    // nothing without an instance.
    void ShadeSurface(GlimraUtils::GlimraContext& context) override;
    // In solid mode the BSDF is the geometry instance's.
    PluginInterface* getInterface(GlimraUtils::InterfaceId id) override;

    // Whether a geometry instance's hit of this bridge is shaded: always in
    // solid or heat-haze mode, else when the ray's cached march record is
    // more opaque on average than "skiptransp".
    bool CachedRayShadeFlag(const GlimraUtils::GlimraContext& context) const;

    // The colour of a texture slot on a context the caller has placed; zero
    // without the slot.
    GlimraUtils::AColor EvaluateTextureOn(int map, GlimraUtils::GlimraContext& context) const;

    // Frame begin: the renderer's camera and image.
    void CopyCameraData(GlimraUtils::GlimraRenderer& renderer);
    const CameraData& Camera() const { return camera; }

    // Set by the owner at every frame set-up.
    GlimraUtils::TextureInterface* textures[kTextureSlots] = {};
    GlimraUtils::Color materialId{0, 0, 0};  // "material_id"
    KindralFrameData* frame = nullptr;
    KindralSimInterface* simInterface = nullptr;
    int32_t windFromMovement = 1;
    int32_t velocityFromSource = 1;
    int32_t axisMode = 1;  // 1: y up in the textures' space
    float frameDuration = 1.0f;
    float velocityMultiplier = 1.0f;
    float cellsPerUnit = 1.0f;
    // Set by the geometry instance that registers this bridge, at each of
    // its frame set-ups: itself, the frame's colour channels (7 to 9) and
    // the render-object number the renderer gave.
    KindralInstance* renderInstance = nullptr;
    const float* colorChannels[3] = {};
    int32_t renderObjectNumber = -1;

protected:
    // The texture context of a bound render thread, or null.
    GlimraUtils::GlimraContext* ThreadContext(int32_t thread) const
    {
        return thread >= 0 && thread < contextCount ? &contexts[thread] : nullptr;
    }

private:
    GlimraUtils::ProgressCallback* Progress() const;
    GlimraUtils::AColor EvaluateTexture(int map, const GlimraUtils::Vector& p, int32_t thread) const;

    GlimraUtils::GlimraRenderer* renderer = nullptr;
    std::unique_ptr<GlimraUtils::GlimraContext[]> contexts;
    std::unique_ptr<double[]> rayTimes;
    int32_t contextCount = 0;
    // Threads outside the render's (the set-up's pools) sample through
    // context 0, one at a time.
    mutable std::mutex outsideSampling;
    GridMotion gridMotion;
    CameraData camera;
    ClearCellsSearch clearCellsSearch;
};

}  // namespace Kindral
