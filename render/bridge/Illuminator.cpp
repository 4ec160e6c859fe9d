/*
 * Answers a volume shader's light queries on the renderer context of the ray being marched.
 * Illuminate wraps the diffuse colour in a white BRDF, evaluates the lights on the bound context
 * or on a clone from QueryContext, and puts back the weight and volume count it changed; shadow
 * and global illumination parts go to elements for the render channels. SetShader and SetupFlags
 * derive request bits from the context, so it must be bound before they run. The camera queries
 * read the core's pinhole camera.
 */
#include "render/bridge/Illuminator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "foundation/Transform.h"
#include "platform/glimra/sdk/GlimraContext.h"
#include "platform/glimra/sdk/GlimraCore.h"
#include "render/bridge/GlimraBridge.h"
#include "render/bridge/WhiteBRDF.h"

using GlimraUtils::Color;
using GlimraUtils::DVector;
using GlimraUtils::GlimraContext;
using GlimraUtils::Vector;

namespace CGlimraBridge {

namespace {

constexpr float kPi = 3.1415927f;
// Rays of this depth word take their light as deeper rays do.
constexpr int32_t kCoarseRayDepth = 3;
// The direction a light-cache cell's query looks along.
const Vector kCellQueryDirection(0, 0, -1);

// v / |v| in double, unless v is too short to tell a direction.
void NormalizeIfLong(Vector& v)
{
    const double x = v.x, y = v.y, z = v.z;
    const double len = std::sqrt(x * x + y * y + z * z);
    // A zero vector fails this test, since 0 > 0 is false, and so is never divided by its length.
    if (len * 1e18 > std::max({std::fabs(x), std::fabs(y), std::fabs(z)}))
        v = Vector(float(x / len), float(y / len), float(z / len));
}

// 1 / sqrt(x), refined by one Newton step.
float ReciprocalSqrt(float x)
{
    const float r = 1.0f / std::sqrt(x);
    return r * (1.5f - 0.5f * x * r * r);
}

int SampleCountOf(float subdivisions)
{
    // Fractions round up, so 2.3 gives 3; zero, negative or NaN subdivisions give 1, which keeps
    // the count at least 1.
    return subdivisions > 1e-6f ? int(std::ceil(subdivisions) + 0.5f) : 1;
}

void SetBits(uint32_t& word, uint32_t bits, bool on)
{
    word = on ? (word | bits) : (word & ~bits);
}

}  // namespace

Bridge* BridgeOf(VolumeShader* shader) { return dynamic_cast<Bridge*>(shader); }

bool IsCurrentObject(const GlimraContext& c, VolumeShader* s, Bridge* b)
{
    if (!s)
        return false;
    if (c.currentObject == static_cast<void*>(s))
        return true;
    // A bridge has both a shader and a primitive base, whose addresses can differ. The untyped
    // pointer is therefore compared with each base after a cast to it.
    return b && c.currentObject == static_cast<void*>(static_cast<GlimraUtils::GenericPrimitive*>(b));
}

void Illuminator::BindBridge(Bridge* bridge)
{
    // The first argument converts to the bridge's shader base, the very pointer that BridgeFor
    // looks up later.
    if (bridge)
        KeepPair(bridge, bridge);
}

Bridge* Illuminator::BridgeFor(VolumeShader* s)
{
    if (!s)
        return nullptr;
    for (int k = 0; k < kBoundPairs; ++k)
        if (boundShader[k] == s)
            return boundBridge[k];
    Bridge* b = BridgeOf(s);
    // A null result is kept as well, so a shader that is no bridge is not cast again while its
    // pair lasts.
    KeepPair(s, b);
    return b;
}

void Illuminator::KeepPair(VolumeShader* s, Bridge* b)
{
    for (int k = 0; k < kBoundPairs; ++k)
        if (boundShader[k] == s)
            return;
    boundShader[nextPair] = s;
    boundBridge[nextPair] = b;
    nextPair = (nextPair + 1) % kBoundPairs;
}

void Illuminator::Illuminate(Color& out, const Vector& p, const Color& diffuse, Vector* dirOut)
{
    out = Color(0, 0, 0);
    if (dirOut)
        dirOut->MakeZero();
    GlimraContext* c = context;
    VolumeShader* s = shader;
    if (!c || !s)
        return;  // nobody to ask: no light
    const LightQuerySettings& settings = s->lightQuery;
    float scale = settings.unitLightScale ? 1.0f : settings.lightMultiplier;
    Bridge* bridge = BridgeFor(s);
    // With unit light scale, a reflection ray gets no light beyond level 1, nor when its parent's
    // hit was this same bridge. The black set at the top is then the answer.
    if ((c->rayTypeBits & GlimraUtils::RayType::kReflection) && settings.unitLightScale) {
        const bool fromOwnHit =
            c->parent && bridge && c->parent->hit.primitive == static_cast<GlimraUtils::GenericPrimitive*>(bridge);
        if (c->rayLevel > 1 || fromOwnHit)
            return;
        scale = 1.0f;
    }
    const bool collect = (requests & (ElementBit(kAccShadow) | ElementBit(kAccRawShadow))) != 0;
    MyWhiteBRDF brdf(diffuse * scale, dirOut, collect);

    GlimraContext* q = (requests & kInContext) ? c : QueryContext(p, bridge);
    if (!q)
        return;
    // With kInContext, q is the bound context itself, so its weight has to be as before when the
    // caller goes on with it.
    const Color savedWeight = q->weight;
    if (c->rayTypeBits & GlimraUtils::RayType::kIndirect)
        q->weight *= transmittance * kPi;
    // The volume list is emptied for the length of the query, unless the ray is indirect. A saved
    // count of -1 means that the list was left alone.
    int32_t savedVolumes = -1;
    if (!(requests & kIndirectRay) && s->Has(VolumeShader::volumeListOn) && q->volumeList &&
        q->volumeList->count != 0) {
        savedVolumes = q->volumeList->count;
        q->volumeList->count = 0;
    }
    q->hit.setExtrap(s);
    out = q->evalLight(brdf);
    if (settings.secondaryIllumination && q->core) {
        const Color e = q->core->getIrradiance(*q);
        // Both elements are written whatever channels were requested: ScatterChannels subtracts
        // them to get the direct parts.
        elements[kAccRawGlobalIllumination] = e;
        const Color g = diffuse * settings.secondaryMultiplier * e;
        elements[kAccGlobalIllumination] = g;
        out += g;
    }
    // The BRDF gathers its shadow sum while the lights are evaluated, so it is read only after
    // evalLight.
    if (requests & ElementBit(kAccRawShadow))
        elements[kAccRawShadow] = brdf.totalShadow;
    if (requests & ElementBit(kAccShadow))
        elements[kAccShadow] = brdf.totalShadow * diffuse;
    if (savedVolumes >= 0)
        q->volumeList->count = savedVolumes;
    if (dirOut)
        NormalizeIfLong(*dirOut);
    // Everything borrowed is restored before the release, because a clone must not be touched
    // after it. The bound context is not released here.
    q->weight = savedWeight;
    if (q != c)
        q->releaseContext();
}

// A clone of the bound context that hit the volume at p, facing back along
// the ray; null when the renderer has no context to give.
GlimraContext* Illuminator::QueryContext(const Vector& p, Bridge* bridge)
{
    GlimraContext* c = context;
    VolumeShader* s = shader;
    GlimraUtils::Transform toWorld;
    // The march works in grid space and the renderer in world space. Flag 1 asks for the way to
    // the world, where ToGridRay passes 0 for the way to the grid.
    s->GetTransform(c->GetRayTime(), toWorld, 1);
    const DVector w(toWorld.PointTransform(p));
    GlimraContext* q = c->newSameContext(1);
    if (!q)
        return nullptr;
    q->rayTypeBits |= GlimraUtils::RayType::kLightQuery | GlimraUtils::RayType::kLightQueryClone;
    if (s->Has(VolumeShader::lightCacheOn) && q->core && q->core->getTimeFreeze() != 0)
        q->rayTime = 0.0;
    if (requests & kIndirectRay)
        q->secondWeight *= s->lightQuery.secondaryLightFactor;
    // A light-cache cell's light is the cell's alone: its numbers come from
    // the cell's seed, not from the path of the ray that reached it first,
    // and it faces one way whatever that ray's direction.
    const bool cell = (requests & kFixedLevel) != 0;
    if (cell) {
        const int n = SampleCountOf(s->lightQuery.subdivisions);
        q->sampleOffset = int32_t(seed);
        q->sampleSeed = 0;
        q->dmcCounter = 0;
        q->sampleCount[0] = q->sampleCount[1] = n;
        q->sampleIndex[0] = q->sampleIndex[1] = 0;
    } else {
        // The volume march sets seed to its segment number, which shifts the sample offset from
        // one segment to the next: offset 100 with seed 3 gives 103.
        q->sampleOffset = c->sampleOffset + int32_t(seed);
    }
    const Vector d = cell ? kCellQueryDirection : c->rayDir;
    q->rayOrigin = q->shadingPoint = w;
    q->rayDir = d;

    GlimraUtils::IntersectionData record;
    record.primitive = bridge;
    record.secondObject = s;
    record.hitPoint = w;
    const float len2 = d.LengthSquared();
    // The direction need not have unit length: (0, 0, -2) has squared length 4, factor 0.5 and
    // normal (0, 0, 1). A zero direction gives a zero normal instead of a division by zero.
    const Vector back = len2 > 0.0f ? -d * ReciprocalSqrt(len2) : Vector(0, 0, 0);
    record.normal = record.surfaceNormal = back;
    q->setRayResult(2, &record, nullptr);
    q->currentObject = s;
    // The clone gets the channel writer only for a level 0 ray whose shader has neither volumetric
    // mode nor light cache.
    const bool ownChannels = !(s->Has(VolumeShader::volumetricMode) || s->Has(VolumeShader::lightCacheOn) ||
                               (requests & kSecondaryRay));
    q->channelWriter = ownChannels ? c->channelWriter : nullptr;
    return q;
}

int Illuminator::Depth() { return context ? context->rayLevel : 0; }

float Illuminator::Random()
{
    if (context && context->core)
        return context->core->getSample(*context, 0);
    // Without a core, 15 random bits over 32768 give a value from 0 up to 32767/32768, so 1 is not
    // reached.
    return float(std::rand() & 0x7FFF) * (1.0f / 32768.0f);
}

void Illuminator::SetShader(VolumeShader* s)
{
    shader = s;
    // The bit is judged against the context bound at this moment, so the march assigns the context
    // first. With no context the bit is cleared.
    SetBits(requests, kOwnShader, context && IsCurrentObject(*context, s, BridgeFor(s)));
    if (s && !s->Has(VolumeShader::volumetricMode))
        customC = s->lightQuery.customChannel;
}

void Illuminator::AttenuateInMedium(Color& colour, const RayData& rd)
{
    if (!context || !(context->rayTypeBits & GlimraUtils::RayType::kCamera))
        return;
    const double hitDistance = context->hit.hitDistance;
    // The power is how far the march lies past the hit, relative to the hit distance. With tMin 15
    // and hit distance 10 it is 0.5, so an attenuation of 0.25 halves the component; a march
    // position before the hit makes it negative and brightens instead.
    const float a = float(rd.ray.tMin / hitDistance - 1.0);
    const float t[3] = {context->volumeAttenuation.r, context->volumeAttenuation.g, context->volumeAttenuation.b};
    float* c[3] = {&colour.r, &colour.g, &colour.b};
    // A component that lets (almost) everything or next to nothing through
    // stays as it is: its power would be 1, or would underflow.
    for (int k = 0; k < 3; ++k)
        if (double(t[k]) >= 1e-20 && t[k] <= 0.9999f)
            *c[k] *= std::pow(t[k], a);
}

void Illuminator::SetupFlags()
{
    const int32_t r = context ? context->rayTypeBits : 0;
    const bool deeper = Depth() != 0;
    // A level 0 ray can still be coarse through its depth word, whereas kSecondaryRay below
    // follows the level alone.
    const bool coarse = deeper || (context && context->rayDepth == kCoarseRayDepth);
    const bool indirect = (r & GlimraUtils::RayType::kIndirect) != 0;
    SetBits(requests, kIndirectRay, indirect);
    SetBits(requests, kCoarse, coarse);
    SetBits(requests, kDirectLightOnly, coarse || indirect);
    SetBits(requests, kSecondaryRay, deeper);
    SetBits(requests, kShadowRay, (r & GlimraUtils::RayType::kShadow) != 0);
    SetTypeExclusions();
}

void Illuminator::SetTypeExclusions()
{
    const int32_t r = context ? context->rayTypeBits : 0;
    // The camera exclusion applies only at cache entry 0, the other two at any entry. Mask bits
    // outside these three are left as they are.
    const bool firstEntry = context && context->cacheEntryIndex == 0;
    excludeMask &= ~(kExcludeCamera | kExcludeType1 | kExcludeType2);
    if (firstEntry && (r & 0x01))
        excludeMask |= kExcludeCamera;
    if (r & 0x02)
        excludeMask |= kExcludeType1;
    if (r & 0x04)
        excludeMask |= kExcludeType2;
}

void Illuminator::GetRayDifferentials(Vector& dPdx, Vector& dPdy, Vector& dDdx, Vector& dDdy)
{
    if (!context || !context->core)
        return;
    CameraInfo camera;
    GetCameraInfo(camera);
    const DVector& o = context->rayOrigin;
    const DVector rel(o.x - camera.position.x, o.y - camera.position.y, o.z - camera.position.z);
    const double c = std::sqrt(rel.x * rel.x + rel.y * rel.y + rel.z * rel.z);
    // The width of one pixel at the ray's origin: distance 100 and pixel angle 0.001 give 0.1.
    const float e = float(c) * camera.pixelAngle;
    dPdx = camera.right * e;
    dPdy = camera.up * e;
    const double originLength = std::sqrt(o.x * o.x + o.y * o.y + o.z * o.z);
    const Vector& d = context->rayDir;
    // A ray that starts at the camera has almost no offset from it, and the quotient would be
    // noise or 0/0, so 1 is taken. Rounding grows with the coordinates, and so does the threshold:
    // an origin 10000 from the world's zero needs an offset above 1.
    const double cosine = c > 0.0001 * originLength ? (rel.x * d.x + rel.y * d.y + rel.z * d.z) / c : 1.0;
    dDdx = camera.right * float(camera.pixelAngle * cosine);
    dDdy = camera.up * float(camera.pixelAngle * cosine);
}

void Illuminator::GetCameraInfo(CameraInfo& info)
{
    // Without a core, info stays untouched, so a default-made one still reads valid 0.
    if (!context || !context->core)
        return;
    const GlimraUtils::PinholeCamera& camera = context->core->getCamera();
    info.distance = camera.TargetDistance();
    info.valid = 1;
    info.right = camera.right;
    info.up = camera.up;
    info.forward = camera.view;
    info.position = camera.position.ToFloat();
    // A width below 1 counts as 1, which keeps the division sound. A field of view of a right
    // angle over 1000 pixels gives 2 * 1 / 1000 = 0.002.
    const int32_t width = std::max(context->core->getSettings().width, 1);
    info.pixelAngle = 2.0f * std::tan(camera.fieldOfView / 2) / float(width);
}

void Illuminator::CopyStateFrom(const Illuminator& o)
{
    // The bound pairs stay behind, and BridgeFor finds them again by a cast. The context pointer
    // is copied as it is, so a record taken from the cache needs its context set anew before use.
    requests = o.requests;
    excludeMask = o.excludeMask;
    transmittance = o.transmittance;
    imagePos[0] = o.imagePos[0];
    imagePos[1] = o.imagePos[1];
    seed = o.seed;
    std::copy(o.elements, o.elements + kElements, elements);
    threshold = o.threshold;
    shader = o.shader;
    context = o.context;
    sceneScale = o.sceneScale;
    shadeData.delegate = o.shadeData.delegate;
    shadeData.lightList = o.shadeData.lightList;
    customA = o.customA;
    customB = o.customB;
    customC = o.customC;
}

}  // namespace CGlimraBridge
