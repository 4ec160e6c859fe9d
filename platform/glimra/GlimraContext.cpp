/*
 * Carries the state of one ray through shading: its ray, its hit, its sampling seed and its place
 * in the ray tree. Shaders spawn child contexts from a per-thread pool, aim them with setRay, have
 * the core trace them, read the results and release them. The pool is reached through ThreadData
 * without a lock, so a context stays with the thread it belongs to. The Lambert surface and the
 * random parameters that lights and shaders draw are here too.
 */
#include "platform/glimra/sdk/GlimraContext.h"

#include "platform/glimra/SampleHash.h"
#include "platform/glimra/sdk/BRDFSampler.h"
#include "platform/glimra/sdk/GlimraCore.h"
#include "platform/glimra/sdk/ThreadData.h"

namespace GlimraUtils {

namespace {

// A recycled context of the thread, or a new one it then owns.
GlimraContext* TakeContext(ThreadData& data)
{
    if (!data.freeContexts.empty()) {
        GlimraContext* context = data.freeContexts.back();
        data.freeContexts.pop_back();
        return context;
    }
    // Each context has its own allocation, so pointers already handed out survive the growth of
    // the vector.
    data.contexts.push_back(std::make_unique<GlimraContext>());
    return data.contexts.back().get();
}

}  // namespace

void GlimraContext::init(ThreadData* data, GlimraCore* renderCore)
{
    threadData = data;
    core = renderCore;
}

// Duplicates this context at the same ray level, with its ray, hit and sampling state. Returns
// null when the context was never bound to a thread.
GlimraContext* GlimraContext::newSameContext(int32_t forLightQuery)
{
    if (!threadData)
        return nullptr;
    GlimraContext* copy = TakeContext(*threadData);
    *copy = *this;
    // Set after the copy, which brings over the source's own flag; without it releaseContext would
    // not recycle the duplicate.
    copy->pooled = true;
    if (forLightQuery)
        copy->rayTypeBits |= RayType::kLightQuery | RayType::kLightQueryClone;
    return copy;
}

// Starts a child one level down from a blank state, so nothing of a recycled context's last use
// remains. Only the fields set here are inherited; the caller still has to give origin and range
// through setRay.
GlimraContext* GlimraContext::newSpawnContext(int32_t kind, const Color& childWeight, int32_t flags, const Vector& dir)
{
    if (!threadData)
        return nullptr;
    GlimraContext* child = TakeContext(*threadData);
    *child = GlimraContext();
    child->pooled = true;
    child->core = core;
    child->threadData = threadData;
    child->parent = this;
    child->rayTypeBits = flags | (kind == 1 ? RayType::kShadow : 0);
    child->rayLevel = rayLevel + 1;
    child->rayDepth = rayDepth + 1;
    child->cacheEntryIndex = rayLevel + 1;
    child->cacheStamp = threadData->NewStamp();
    child->rayTime = rayTime;
    child->screenX = screenX;
    child->screenY = screenY;
    child->bunchLaneIndex = bunchLaneIndex;
    child->weight = weight * childWeight;
    child->volumeList = volumeList;
    // Stepping the parent's counter gives each sibling a seed of its own; with the same seed, two
    // children would draw the same random numbers.
    child->sampleSeed = HashCombine(sampleSeed, dmcCounter++);
    child->sampleOffset = sampleOffset;
    // A shadow ray leaves from the object its parent shades; volumes ask
    // whether they shadow themselves.
    if (kind == 1)
        child->currentObject = currentObject;
    child->rayDir = child->normalizedDir = dir;
    return child;
}

// Puts a pooled context back for reuse and leaves others, such as lane contexts, alone. Call it
// once per context and read the results first: the next spawn on this thread may overwrite them.
void GlimraContext::releaseContext()
{
    if (pooled && threadData)
        threadData->freeContexts.push_back(this);
}

void GlimraContext::setRay(const DVector& origin, const Vector& dir, double start, double end)
{
    rayOrigin = origin;
    rayDir = dir;
    const float length = dir.Length();
    // A zero direction is kept as it is, to avoid dividing by zero.
    normalizedDir = length > 0.0f ? dir / length : dir;
    rayStart = start;
    rayEnd = end;
}

void GlimraContext::setRayResult(int32_t, const IntersectionData* record, void*)
{
    if (!record)
        return;
    hit = *record;
    shadingPoint = hit.hitPoint;
    currentObject = hit.primitive;
    shadingNormal = hit.surfaceNormal;
    // The geometric normal decides the side, not the shading normal, which interpolation can tilt
    // past the silhouette. Only shadingNormal is turned; hit.normal stays as recorded.
    flipNormal = Dot(hit.normal, rayDir) > 0.0f ? 1 : 0;
    if (flipNormal)
        shadingNormal = -shadingNormal;
}

namespace {

// The light list of the hit's shade data, or null when it has none.
const LightList* LinkedLightsOf(const IntersectionData& hit)
{
    PluginInterface* part = hit.shadeData ? hit.shadeData->getInterface(InterfaceIds::kLightList) : nullptr;
    auto* list = dynamic_cast<LightListInterface*>(part);
    return list ? list->getLightList() : nullptr;
}

}  // namespace

Color GlimraContext::evalLight(BRDFSampler& brdf)
{
    Color total(0, 0, 0);
    if (!core)
        return total;
    // A linked list replaces the scene's and the plug-ins' lights altogether, so a list with a
    // count of 0 leaves the hit unlit.
    if (const LightList* linked = LinkedLightsOf(hit)) {
        for (int32_t i = 0; i < linked->count; ++i)
            if (linked->lights[i])
                total += linked->lights[i]->illuminate(*this, brdf, nullptr);
        return total;
    }
    for (LightInterface* light : core->getLights())
        total += light->illuminate(*this, brdf, nullptr);
    for (LightInterface* light : core->getPluginLights())
        total += light->illuminate(*this, brdf, nullptr);
    return total;
}

Color GlimraContext::traceDir(const Vector& dir, Color& transparency, int32_t flags, double start, double end)
{
    transparency = Color(0, 0, 0);
    GlimraContext* child = newSpawnContext(0, Color(1, 1, 1), flags, dir);
    if (!child)
        return Color(0, 0, 0);
    child->setRay(shadingPoint, dir, start, end);
    const Color colour = core->trace(*child);
    transparency = child->volumeAttenuation;
    child->releaseContext();
    return colour;
}

Color GlimraContext::traceRay(const RSRay& ray, double start, double end, void*)
{
    GlimraContext* child = newSpawnContext(0, Color(1, 1, 1), 0, ray.dir);
    if (!child)
        return Color(0, 0, 0);
    child->setRay(ray.origin, ray.dir, start, end);
    const Color colour = core->trace(*child);
    child->releaseContext();
    return colour;
}

float BRDFSampler::getDMCParam(GlimraContext& context, int dimension)
{
    // An offset moves the context onto a sequence of its own; 0 keeps the
    // path's own.
    const uint32_t seed = context.sampleOffset != 0 ? HashCombine(context.sampleSeed, uint32_t(context.sampleOffset))
                                                    : context.sampleSeed;
    // The counter makes repeated draws of one dimension differ. newSpawnContext steps the same
    // counter, so adding a draw also shifts the seeds of children spawned later.
    const uint32_t h = HashCombine(HashCombine(seed, uint32_t(dimension)), context.dmcCounter++);
    return HashToUnit(h);
}

Color& LambertBRDF::evalLightSample(Color& out, const GlimraContext& context, const Vector& dirToLight, Color& lit,
                                    Color&, float, int32_t flags)
{
    constexpr int32_t kDiffusePart = 1;
    out = (flags & kDiffusePart) ? eval(context, dirToLight) * lit : Color(0, 0, 0);
    return out;
}

Color LambertBRDF::eval(const GlimraContext& context, const Vector& dirToLight)
{
    const float cosine = Dot(context.shadingNormal, dirToLight);
    if (cosine <= 0.0f)
        return Color(0, 0, 0);
    // The factor is 1/pi, which keeps a diffuse surface from reflecting more than its albedo:
    // albedo 0.5 lit head on gives about 0.159.
    return albedo * (cosine * 0.31830988618f);
}

}  // namespace GlimraUtils
