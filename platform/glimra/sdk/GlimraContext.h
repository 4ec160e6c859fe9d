#pragma once

#include <cstdint>

#include "foundation/Color.h"
#include "foundation/DVector.h"
#include "foundation/Vector.h"
#include "platform/glimra/sdk/RayRecords.h"

namespace GlimraUtils {

class BRDFSampler;
class GlimraCore;
class LightInterface;
struct ThreadData;

// Ray-type bits of a context.
namespace RayType {
constexpr int32_t kCamera = 0x01;
constexpr int32_t kShadow = 0x08;
constexpr int32_t kReflection = 0x10;
constexpr int32_t kIndirect = 0x20;
constexpr int32_t kLightQuery = 0x8000;
constexpr int32_t kLightQueryClone = 0x800000;
}  // namespace RayType

// The ray depth word of a context, a numbering apart from the ray level:
// the renderer gives a camera ray kCamera, and a spawned ray its parent's
// word plus one. Custom render channels belong to camera rays of kCamera.
namespace RayDepth {
constexpr int32_t kCamera = 2;
}  // namespace RayDepth

// What shading a hit answers: the colour it adds, the transparency through
// which the ray continues, and their alpha counterparts.
struct ShadeResult {
    Color color{0, 0, 0};
    Color transparency{0, 0, 0};
    Color alpha{1, 1, 1};
    Color alphaTransparency{0, 0, 0};
};

// Writes colours of the current sample into the render's channels.
class RenderChannelWriter {
public:
    virtual ~RenderChannelWriter() = default;
    // Adds the colour to the channel's pixel; nothing for absent channels.
    virtual void writeColor(int32_t channelId, const Color& color) = 0;
    // 1 when the render has the channel.
    virtual int32_t hasChannel(int32_t channelId) = 0;
};

// Writes values of the current sample under custom channel indices.
class FragmentWriter {
public:
    virtual ~FragmentWriter() = default;
    virtual void writeValues(int32_t index, const float* values, int32_t count) = 0;
};

// One volume a ray is inside of.
struct VolumeListEntry {
    VolumeListEntry* next = nullptr;
    void* volume = nullptr;
};

// The volumes a ray is inside of, innermost first.
struct VolumeList {
    VolumeListEntry* head = nullptr;
    int32_t count = 0;
};

// The renderer's per-ray shading context. Contexts made by newSameContext
// and newSpawnContext belong to the calling render thread and go back
// through releaseContext.
class GlimraContext {
public:
    GlimraCore* core = nullptr;
    ThreadData* threadData = nullptr;
    GlimraContext* parent = nullptr;
    Vector normalizedDir{0, 0, 1};
    DVector rayOrigin{0, 0, 0};
    Vector rayDir{0, 0, 1};
    double rayStart = 0.0, rayEnd = 1e18;
    double rayTime = 0.0;
    int32_t rayTypeBits = 0;
    int32_t cacheEntryIndex = 0;
    // 0 for a ray that starts at the camera, one more per spawned ray.
    int32_t rayLevel = 0;
    DVector shadingPoint{0, 0, 0};
    void* currentObject = nullptr;
    double screenX = 0.0, screenY = 0.0;
    int32_t sampleCount[2] = {1, 1};
    int32_t sampleIndex[2] = {0, 0};
    int32_t sampleOffset = 0;
    Vector rayDerivs[4] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    int32_t rayDepth = RayDepth::kCamera;
    Color weight{1, 1, 1};
    Color secondWeight{1, 1, 1};
    VolumeList* volumeList = nullptr;
    IntersectionData hit;
    Vector shadingNormal{0, 0, 1};
    int32_t flipNormal = 0;
    uint32_t cacheStamp = 0;
    Color tracedColor{0, 0, 0};
    Color volumeAttenuation{1, 1, 1};
    ShadeResult shadeResult;
    FragmentWriter* fragmentWriter = nullptr;
    RenderChannelWriter* channelWriter = nullptr;
    uint32_t bunchLaneIndex = 0;
    // The light a shadow or emission ray belongs to; an emission ray's power
    // and its two emission parameters.
    LightInterface* light = nullptr;
    Color rayPower{0, 0, 0};
    float emissionParams[2] = {0.0f, 0.0f};
    // Seed of this ray's sampling numbers: a function of the pixel and the
    // ray's path, never of the thread, so images do not depend on it.
    uint32_t sampleSeed = 0;
    uint32_t dmcCounter = 0;
    // Bits a texture reads: kNoTextureCache (0x400000) skips the texture
    // result caches, kRawTextureColor (0x8000000) asks for the unmodified
    // colour, and bit 7 (0x80) skips the uvw cache.
    uint32_t shadeFlags = 0;
    // The low two bits are non-zero on the contexts a volume renderer
    // prepares for evaluating textures at a point in space.
    int32_t modeWord = 0;
    // The surface mapping is taken relative to this point.
    DVector referencePoint{0, 0, 0};
    // Set on contexts of newSameContext and newSpawnContext.
    bool pooled = false;

    // Makes a local context usable on a render thread.
    void init(ThreadData* data, GlimraCore* renderCore);

    // A copy of this context for a light query (1) or a re-evaluation (0).
    GlimraContext* newSameContext(int32_t forLightQuery);
    // A child for a secondary ray of the given kind (1 shadow), with its
    // weight, ray-type flags and direction.
    GlimraContext* newSpawnContext(int32_t kind, const Color& childWeight, int32_t flags, const Vector& dir);
    void releaseContext();

    void setRay(const DVector& origin, const Vector& dir, double start, double end);
    // Makes record the current hit (kind 2: a full hit) and sets the
    // shading point and normal from it.
    void setRayResult(int32_t kind, const IntersectionData* record, void*);

    // Light reflected by brdf at the current hit, with shadow rays: from the
    // lights of the hit's shade-data light list when it has one, else from
    // the scene's lights and the plug-ins' lights.
    Color evalLight(BRDFSampler& brdf);
    // Colour seen along dir from the shading point; transparency gets what
    // passes the whole ray.
    Color traceDir(const Vector& dir, Color& transparency, int32_t flags, double start, double end);
    // Colour seen along ray.
    Color traceRay(const RSRay& ray, double start, double end, void*);

    float GetRayTime() const { return float(rayTime); }
    void ClearShadeResult() { shadeResult = ShadeResult(); }
};

}  // namespace GlimraUtils
