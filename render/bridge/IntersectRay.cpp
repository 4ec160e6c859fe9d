#include <algorithm>
#include <cmath>

#include "foundation/KDTree.h"
#include "foundation/Random.h"
#include "foundation/Transform.h"
#include "platform/glimra/sdk/GlimraContext.h"
#include "platform/glimra/sdk/GlimraCore.h"
#include "render/bridge/GlimraBridge.h"

using GlimraUtils::Color;
using GlimraUtils::DVector;
using GlimraUtils::GlimraContext;
using GlimraUtils::RSRay;
using GlimraUtils::Vector;

namespace CGlimraBridge {

namespace {

constexpr double kFar = 1e18;
// A box is entered when far reaches near within this relative tolerance.
constexpr double kGrazing = 1.0000009536743164;
constexpr float kVisible = 1e-6f;

bool IsShadowRay(const GlimraContext& c) { return (c.rayTypeBits & GlimraUtils::RayType::kShadow) != 0; }

// The ray's [near, far] inside the box, starting from [tMin, tMax].
void Slabs(const RSRay& ray, const Vector& lo, const Vector& hi, double tMin, double tMax, double& near, double& far)
{
    near = tMin;
    far = tMax;
    for (int a = 0; a < 3; ++a) {
        const double inv = ray.invDir[a];
        const double nearPlane = (ray.sign[a] ? hi : lo)[a];
        const double farPlane = (ray.sign[a] ? lo : hi)[a];
        near = std::max(near, (nearPlane - ray.origin[a]) * inv);
        far = std::min(far, (farPlane - ray.origin[a]) * inv);
    }
}

// Whether the march's interval ends where the ray leaves the box, so that
// its last step is cut there rather than dropped.
void MarkEndAtExit(RayData& rd, double exit)
{
    if (rd.ray.tMax >= exit)
        rd.flags |= RayData::kEndsAtExit;
    else
        rd.flags &= ~RayData::kEndsAtExit;
}

// Whether a march step leaves anything for the renderer to shade.
bool CarriesLight(const RayData& rd) { return rd.opacity.Sum() > kVisible || rd.color.Sum() > kVisible; }

// The steps of one segment composited front to back, for a bridge that
// shows several visible steps as one hit: their colour, their opacity, the
// render channels of the illuminator, and, where the hit lights the
// segment, its light sum and the point it is lit at.
class SegmentSum {
public:
    using Illum = CGlimraBridge::Illuminator;

    void Add(const RayData& rd, const Illum& illum)
    {
        colour += through * rd.color;
        for (int k = 0; k < Illum::kFlushedChannels; ++k)
            channels[k] += through * illum.elements[k];
        const Color lightSum = through * illum.elements[Illum::kAccDiffuseFilter];
        const double weight = lightSum.Sum();
        for (int i = 0; i < 3; ++i)
            litPoint[i] += weight * rd.memo[4 + i];
        litWeight += weight;
        through *= rd.opacity.WhiteComplement();
    }
    // Before each step: the channels then hold that step's alone.
    static void ClearStep(Illum& illum)
    {
        for (int k = 0; k < Illum::kFlushedChannels; ++k)
            illum.elements[k] = Color(0, 0, 0);
    }
    // Leaves the segment in the record as if it were one step.
    void Into(RayData& rd, Illum& illum) const
    {
        rd.color = colour;
        rd.opacity = through.WhiteComplement();
        for (int k = 0; k < Illum::kFlushedChannels; ++k)
            illum.elements[k] = channels[k];
        if (litWeight > 0.0)
            for (int i = 0; i < 3; ++i)
                rd.memo[4 + i] = float(litPoint[i] / litWeight);
    }

private:
    Color colour{0, 0, 0};
    Color through{1, 1, 1};
    Color channels[Illum::kFlushedChannels] = {};
    double litPoint[3] = {0, 0, 0};
    double litWeight = 0.0;
};

bool IsPointInBox(const Vector& lo, const Vector& hi, const Vector& p, float margin)
{
    return lo.x - margin <= p.x && p.x <= hi.x + margin && lo.y - margin <= p.y && p.y <= hi.y + margin &&
           lo.z - margin <= p.z && p.z <= hi.z + margin;
}

// The ray in the space of t: origin with the offset, direction without it.
RSRay Transformed(const RSRay& ray, const GlimraUtils::Transform& t, double tMin, double tMax)
{
    const GlimraUtils::Matrix& m = t.matrix;
    const DVector& o = ray.origin;
    const Vector* a = m.axis;
    const DVector origin(double(a[0].x) * o.x + double(a[1].x) * o.y + double(a[2].x) * o.z + t.offset.x,
                         double(a[0].y) * o.x + double(a[1].y) * o.y + double(a[2].y) * o.z + t.offset.y,
                         double(a[0].z) * o.x + double(a[1].z) * o.y + double(a[2].z) * o.z + t.offset.z);
    RSRay out;
    out.Init(origin, m.Apply(ray.dir), tMin, tMax);
    return out;
}

}  // namespace

int32_t Bridge::Hit(RSRay& ray, int32_t code)
{
    ray.hitPrimitive = this;
    ray.secondHitPrimitive = this;
    return code;
}

int Bridge::FetchCachedRayData(int32_t set, const GlimraContext& context, RayRecord& out, uint64_t key) const
{
    if (set < 0 || set >= kLaneSets)
        return 0;
    const HitCache* cache = hitCaches[set].CacheOf(ThreadIndexOf(context));
    const RayRecord* found = cache ? cache->Find(context.cacheEntryIndex, key) : nullptr;
    if (!found)
        return 0;
    out.CopyFrom(*found);
    return 1;
}

void Bridge::StoreRayData(int32_t set, const GlimraContext& context, const RayRecord& record, uint64_t key)
{
    if (set < 0 || set >= kLaneSets)
        return;
    if (HitCache* cache = hitCaches[set].CacheOf(ThreadIndexOf(context)))
        cache->Store(context.cacheEntryIndex, key, record);
}

int32_t Bridge::IntersectOne(RSRay& ray)
{
    if (!ray.context)
        return kNoHit;
    return IntersectRay(ray, int32_t(ray.context->bunchLaneIndex), ray.context->cacheStamp);
}

int32_t Bridge::IntersectRay(RSRay& ray, int32_t set, uint64_t key)
{
    if (!Has(volumeReady) || !ray.context)
        return kNoHit;
    RayRecord record;
    const bool cached = FetchCachedRayData(set, *ray.context, record, key) != 0;
    if (Has(solidMode))
        return IntersectSurface(ray, record, cached, set, key);
    return cached ? IntersectVolumeCached(ray, record, set, key) : IntersectVolumeFresh(ray, record, set, key);
}

// The world ray in grid space, clipped to the grid box: false when it
// misses the box before hitLimit; far is where it leaves.
bool Bridge::ToGridRay(const RSRay& ray, double hitLimit, RSRay& grid, double& far) const
{
    GlimraUtils::Transform toGrid;
    GetTransform(ray.context->GetRayTime(), toGrid, 0);
    grid = Transformed(ray, toGrid, ray.tMin, hitLimit);
    double near;
    Slabs(grid, boxMin, boxMax, ray.tMin, hitLimit, near, far);
    if (far * kGrazing < near)
        return false;
    grid.tMin = near;
    grid.tMax = std::min(hitLimit, far);
    return true;
}

int32_t Bridge::StepsPerSegment() const
{
    if (!renderCore || !(stepSize > 0.0f))
        return 1;
    // Two levels stay for the first segment, shown whatever it holds, and
    // the one after the exit; one more step for a jittered first.
    const int32_t budget = std::max(1, renderCore->getSettings().transparencyLevels - 2);
    const double steps = double((boxMax - boxMin).Length()) / double(stepSize) + 1.0;
    return int32_t(std::clamp(std::ceil(steps / double(budget)), 1.0, 1e6));
}

bool Bridge::IsVisibleSegment(const RayRecord& r) const
{
    if (Has(heatHazeOn) || r.march.Has(RayData::kEndReached) || r.march.opacity.Sum() > kVisible)
        return true;
    return Has(noAlphaEmission) && Has(emissionOn) && r.march.color.Sum() > kVisible;
}

int32_t Bridge::IntersectVolumeFresh(RSRay& ray, RayRecord& record, int32_t set, uint64_t key)
{
    GlimraContext& context = *ray.context;
    const double hitLimit = std::min(ray.hitDistance, ray.tMax);
    const float time = context.GetRayTime();
    RSRay grid;
    double far;
    if (!ToGridRay(ray, hitLimit, grid, far))
        return kNoHit;
    const double limit = grid.tMax;  // the hit limit, inside the box
    RayData& rd = record.march;
    rd.Set(grid, this);
    if (!IsShadowRay(context))
        rd.flags |= RayData::kColorWanted;
    int first = 1;
    if (Has(heatHazeOn) && rd.Has(RayData::kColorWanted)) {
        // A sliver of the box shorter than a step is shortened by a hundredth
        // of a step, and dropped when too little of it is left.
        first = context.parent ? 0 : 1;
        const double len = (far - rd.ray.tMin) * rd.dirLength;
        if (len < stepSize) {
            rd.ray.tMax -= double(stepSize * 0.01f * rd.invDirLength);
            if (rd.dirLength * (rd.ray.tMax - rd.ray.tMin) < double(stepSize * 0.02f))
                return kNoHit;
        }
    }
    double near, exit;
    Slabs(grid, boxMin, boxMax, ray.tMin, kFar, near, exit);
    record.boxExit = exit;
    MarkEndAtExit(rd, exit);
    record.segment = 0;
    CGlimraBridge::Illuminator& illum = record.illum;
    illum.context = &context;
    illum.seed = 0;
    illum.SetShader(this);
    illum.SetupFlags();
    illum.BeginChannels(!Has(lightCacheOn));
    illum.transmittance = Color(1, 1, 1);
    if (!MarchShade(rd, &illum, time, first))
        rd.ClearColors();
    const bool exhausted = limit <= rd.ray.tMin;
    if (exhausted && limit >= exit && CarriesLight(rd)) {
        // The one step of a thin box ends at its exit: shown, not dropped.
        StoreRayData(set, context, record, key);
        ray.hitDistance = rd.ray.tMin;
        return Hit(ray, kVolumeHit);
    }
    if (first && exhausted)
        rd.flags |= RayData::kFirstStep;
    if (exhausted)
        rd.flags |= RayData::kBridgeMark;
    StoreRayData(set, context, record, key);
    if (exhausted)
        return kNoHit;
    // The first segment is a hit whatever it holds: the renderer shades it
    // and comes back for the next one.
    ray.hitDistance = rd.ray.tMin;
    return Hit(ray, kVolumeHit);
}

int32_t Bridge::IntersectVolumeCached(RSRay& ray, RayRecord& record, int32_t set, uint64_t key)
{
    GlimraContext& context = *ray.context;
    const double hitLimit = std::min(ray.hitDistance, ray.tMax);
    const float time = context.GetRayTime();
    RayData& rd = record.march;
    if (rd.ray.tMin >= hitLimit || rd.ray.tMin >= record.boxExit ||
        (rd.Has(RayData::kEndReached) && !rd.Has(RayData::kBridgeMark)))
        return kNoHit;
    CGlimraBridge::Illuminator& illum = record.illum;
    illum.context = &context;
    illum.ClearAccumulators();
    // The last step ends at the box exit, not past it.
    rd.ray.tMax = std::min(hitLimit, record.boxExit);
    MarkEndAtExit(rd, record.boxExit);
    illum.seed = uint32_t(++record.segment);
    illum.BeginChannels(!Has(lightCacheOn));
    if (rd.ray.tMin > ray.tMin) {
        ray.hitDistance = rd.ray.tMin;
        StoreRayData(set, context, record, key);
        return Hit(ray, kVolumeHit);
    }
    // Without heat haze, whose every step bends the ray, a segment holds up
    // to stepsPerSegment visible steps.
    const int32_t merged = Has(heatHazeOn) ? 1 : StepsPerSegment();
    const double stepT = double(stepSize) * double(rd.invDirLength);
    SegmentSum sum;
    int32_t visible = 0;
    auto hit = [&]() {
        if (merged > 1)
            sum.Into(rd, illum);
        ray.hitDistance = rd.ray.tMin;
        StoreRayData(set, context, record, key);
        return Hit(ray, kVolumeHit);
    };
    for (;;) {
        const double before = rd.ray.tMin;
        if (rd.Has(RayData::kBridgeMark)) {
            rd.flags &= ~RayData::kBridgeMark;  // the stored step meets the new limit
        } else {
            // A step that would pass the hit limit is not taken into a
            // segment that already holds steps: they are shown first.
            if (visible > 0 && before + stepT > hitLimit && hitLimit < record.boxExit)
                return hit();
            if (merged > 1)
                SegmentSum::ClearStep(illum);
            if (!MarchShade(rd, &illum, time, rd.Has(RayData::kFirstStep) ? 1 : 0))
                rd.ClearColors();
            rd.flags &= ~RayData::kFirstStep;
            if (!(rd.ray.tMin > before))
                return visible > 0 ? hit() : kNoHit;  // a march that cannot advance has nothing more to show
        }
        illum.transmittance *= rd.opacity.WhiteComplement();
        if (merged > 1)
            sum.Add(rd, illum);
        if (rd.ray.tMin >= record.boxExit) {
            // The step that reaches the exit is the box's last: shown when
            // its segment holds anything.
            if (merged > 1)
                sum.Into(rd, illum);
            if (rd.ray.tMin > hitLimit || !CarriesLight(rd))
                return kNoHit;
            return hit();
        }
        if (rd.ray.tMin >= hitLimit) {
            if (merged > 1)
                sum.Into(rd, illum);
            rd.flags |= RayData::kBridgeMark;
            StoreRayData(set, context, record, key);
            return kNoHit;
        }
        if (IsVisibleSegment(record) && ++visible >= merged)
            return hit();
    }
}

int32_t Bridge::IntersectSurface(RSRay& ray, RayRecord& record, bool cached, int32_t set, uint64_t key)
{
    GlimraContext& context = *ray.context;
    const double hitLimit = std::min(ray.hitDistance, ray.tMax);
    const float time = context.GetRayTime();
    RSRay& grid = record.march.ray;
    int insideFlag = -1;
    int found = 0;
    if (cached) {
        grid.tMin = ray.tMin;
        grid.tMax = hitLimit;
        found = FindSurface(grid, &record.normal, record.searchStep, record.side, time, &insideFlag);
        if (!found && !gizmo)
            return kNoHit;
        record.gizmoFace = 0;
    } else {
        GlimraContext* parent = context.parent;
        if (IsShadowRay(context) && parent && parent->hit.primitive &&
            parent->hit.primitive->getPrimitiveTypeId() == kPrimitiveTypeId &&
            static_cast<Bridge*>(parent->hit.primitive)->IgnoresShadowsOf(*this, context))
            return kNoHit;
        GlimraUtils::Transform toGrid;
        GetTransform(time, toGrid, 0);
        record.march.Set(Transformed(ray, toGrid, ray.tMin, hitLimit), this);
        record.searchStep = stepSize / record.march.dirLength;
        record.side = SurfaceStartSide(ray, record, time, insideFlag);
        found = FindSurface(grid, &record.normal, record.searchStep, record.side, time,
                            record.sideKnown ? &insideFlag : nullptr);
        if (!found && !gizmo)
            return kNoHit;
        const double k = double(record.normal.x) * grid.dir.x + double(record.normal.y) * grid.dir.y +
                         double(record.normal.z) * grid.dir.z;
        if ((record.side == kInsideLiquid) != (k > 0.0))
            record.normal = -record.normal;
        record.gizmoFace = 0;
        record.rayTime = time;
    }
    if (gizmo && !ProcessGizmo(record, ray, found, insideFlag))
        return kNoHit;
    if (IsShadowRay(context))
        record.side = 3 - record.side;
    ray.hitDistance = grid.tMax;
    StoreRayData(set, context, record, key);
    return Hit(ray, kSurfaceHit);
}

// Where a fresh surface-mode ray starts: from the context chain when a ray
// of the chain hit this bridge, else from the liquid at the ray's start.
int Bridge::SurfaceStartSide(const RSRay& ray, RayRecord& record, float time, int& insideFlag)
{
    record.sideKnown = 0;
    insideFlag = -1;
    for (const GlimraContext* c = ray.context; c; c = c->parent) {
        if (c->hit.primitive != static_cast<GlimraUtils::GenericPrimitive*>(this))
            continue;
        if (!c->parent)
            break;
        record.sideKnown = 1;
        const Vector& n = c->parent->hit.normal;
        const double k = double(c->rayDir.x) * n.x + double(c->rayDir.y) * n.y + double(c->rayDir.z) * n.z;
        return k > 0.0 ? kOutsideLiquid : kInsideLiquid;
    }
    const RSRay& grid = record.march.ray;
    const Vector p = grid.At(grid.tMin).ToFloat();
    if (!IsPointInBox(boxMin, boxMax, p, 0.0f)) {
        insideFlag = 0;
        return kOutsideLiquid;
    }
    SampleRecord sample;
    Sample(p, sample, SampleFlags::Slot(kSurfaceSlot), nullptr, time, samplerMode);
    insideFlag = sample.value[kSurfaceSlot] > surfaceLevel ? 1 : 0;
    bool inside = insideFlag != 0;
    if (inside && gizmo) {
        const DVector w = ray.At(ray.tMin);
        const bool inGizmo = gizmo->IsPointInside(gizmoTm[0].PointTransform(w.ToFloat()), time);
        inside = inGizmo != Has(invertGizmo);
    }
    return inside ? kInsideLiquid : kOutsideLiquid;
}

int32_t Bridge::IntersectOpacity(RSRay& ray, int32_t set, uint64_t key)
{
    if (!Has(volumeReady) || !ray.context)
        return kNoHit;
    GlimraContext& context = *ray.context;
    const double hitLimit = std::min(ray.hitDistance, ray.tMax);
    const float time = context.GetRayTime();
    RayRecord record;
    bool cached = false;
    for (int32_t s = 0; s < kLaneSets && !cached; ++s)
        cached = FetchCachedRayData(s, context, record, key) != 0;
    RayData& rd = record.march;
    CGlimraBridge::Illuminator& illum = record.illum;
    int first = 0;
    if (cached) {
        rd.ray.tMin = ray.tMin;
        rd.ray.tMax = hitLimit;
    } else {
        RSRay grid;
        double far;
        if (!ToGridRay(ray, hitLimit, grid, far))
            return kNoHit;
        rd.Set(grid, this);
        if (!IsShadowRay(context))
            rd.flags |= RayData::kColorWanted;
        illum.context = &context;
        illum.SetShader(this);
        using Bits = CGlimraBridge::Illuminator;
        constexpr uint32_t kDeeper = Bits::kSecondaryRay | Bits::kCoarse;
        illum.requests &= ~(Bits::kIndirectRay | kDeeper);
        if (illum.Depth() != 0)
            illum.requests |= kDeeper;
        illum.requests |= Bits::kDirectLightOnly | Bits::ElementBit(Bits::kAccDiffuseFilter);
        illum.SetTypeExclusions();
        first = 1;
    }
    illum.context = &context;
    uint32_t spare = 0;
    uint32_t& state = RandomState(ThreadIndexOf(context), spare);
    illum.threshold = float(RandomUniform(state));
    state = state * 1103515245u + 12345u;
    illum.seed = state >> 16;
    if (!MarchOpacity(rd, illum, time, first))
        return kNoHit;
    ray.hitDistance = rd.ray.tMin;
    StoreRayData(set, context, record, key);
    return Hit(ray, kVolumeHit);
}

}  // namespace CGlimraBridge
