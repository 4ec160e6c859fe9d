/*
 * Marches a ray through the soft points in gathers, spheres sized by the pixel footprint, until
 * one yields a result or the ray ends. PointShade chooses the radius and the step, the tree passes
 * the points of each sphere to PointTC, and LitGather or Absorbed turns the outcome into colour
 * and opacity. During the march rd.opacity holds transmittance and starts at white, so a result
 * has to be converted before it is returned. The radius of a lit gather stays in rd.memo, which
 * must survive until the next call with first at zero.
 */
#include <algorithm>
#include <cmath>

#include "foundation/Log.h"
#include "foundation/Random.h"
#include "platform/glimra/sdk/GlimraContext.h"
#include "render/foam/FoamCore.h"
#include "render/foam/FoamOptics.h"

using CGlimraBridge::RayData;
using GlimraUtils::Color;
using GlimraUtils::Vector;
using Illum = CGlimraBridge::Illuminator;

namespace foam {

namespace {

enum PointScratch : int { kLastRadius = 2, kDeferredPoint = 4 };
constexpr int kMaxGathers = 1000000;
constexpr float kJumpSearch = 1e17f;  // the square root of the squared search radius 1e34
constexpr uint8_t kLightRestricted = 0x10;
const Color kWhite(1, 1, 1);
const Color kBlack(0, 0, 0);

Color Quotient(const Color& c, float d)
{
    return Color(SafeQuotient(c.r, d), SafeQuotient(c.g, d), SafeQuotient(c.b, d));
}

Color Absorption(const Color& transmittance)
{
    return Color(std::max(0.0f, 1.0f - transmittance.r), std::max(0.0f, 1.0f - transmittance.g),
                 std::max(0.0f, 1.0f - transmittance.b));
}

Vector PointAt(const RayData& rd, double t) { return rd.ray.At(t).ToFloat(); }

}  // namespace

// The per-point work of one gather: each point in the sphere absorbs its
// share of the cross-section. The ray's transmittance lives in the record's
// opacity while the march runs.
class FoamCore::PointTC : public iKDTree::TraverseControl {
public:
    PointTC(const FoamCore& owner, RayData& rd, const Illum& illum) : owner(owner), rd(rd), illum(illum) {}

    void Reset(float r, const Vector& centre)
    {
        radius = r;
        c = centre;
        accepted = 0;
        weightSum = 0.0f;
        positionSum = GlimraUtils::DVector(0, 0, 0);
        nearest = -1;
        nearestDistance = 1e22f;
    }

    int OnItem(int i, double d2, int) override
    {
        const PointPRT& point = owner.points[i];
        const Vector& p = point.position;
        // Points inside the previous call's gather sphere have already absorbed their share, so
        // counting them again would darken the overlap.
        if (useExclusion && (p - exclusionCentre).LengthSquared() < exclusionRadiusSquared)
            return 0;
        // At the end of the ray the sphere is centred on tMax, and points ahead of that centre lie
        // beyond the interval.
        if (rd.Has(RayData::kEndReached)) {
            const Vector& d = rd.ray.dir;
            const double ahead = double(p.x - c.x) * d.x + double(p.y - c.y) * d.y + double(p.z - c.z) * d.z;
            if (ahead > 0.0)
                return 0;
        }
        // The share is the ratio of the cross-sections, capped at 1, times pointOpacity: a point
        // of radius 0.5 in a gather of radius 1 at pointOpacity 0.8 absorbs 0.2.
        const float a = std::min(1.0f, point.radius * point.radius / (radius * radius)) * owner.settings.pointOpacity;
        if (float(d2) < nearestDistance) {
            nearest = i;
            nearestDistance = float(d2);
        }
        positionSum += GlimraUtils::DVector(p);
        // The velocities are summed with the weight a, and PointShade divides by weightSum
        // afterwards. The count test covers points that have no velocity.
        if ((illum.requests & Illum::ElementBit(Illum::kAccVelocity)) && owner.pointVelocities.Count() > i) {
            const Vector v = owner.pointVelocities[i] * a;
            rd.spareColor += Color(v.x, v.y, v.z);
            rd.flags |= CGlimraBridge::RayRecord::kHoldsVelocity;
        }
        weightSum += a;
        // Multiplying makes the result independent of the order of the points: two shares of 0.5
        // leave 0.25.
        rd.opacity *= Color(1.0f - a, 1.0f - a, 1.0f - a);
        ++accepted;
        return 0;
    }

    // Needs at least one accepted point, since it divides by their number.
    Vector MeanPosition() const
    {
        GlimraUtils::DVector m = positionSum;
        m /= float(accepted);
        return m.ToFloat();
    }

    const FoamCore& owner;
    RayData& rd;
    const Illum& illum;
    float exclusionRadiusSquared = 0.0f;
    float radius = 0.0f;
    Vector exclusionCentre{0, 0, 0};
    Vector c{0, 0, 0};
    bool useExclusion = false;
    int accepted = 0;
    float weightSum = 0.0f;
    GlimraUtils::DVector positionSum{0, 0, 0};
    int nearest = -1;
    float nearestDistance = 1e22f;
};

float FoamCore::Footprint(const CGlimraBridge::CameraInfo& camera, const Vector& p, bool colour) const
{
    const Vector& f = camera.forward;
    const double depth = double(f.x) * (p.x - camera.position.x) + double(f.y) * (p.y - camera.position.y) +
                         double(f.z) * (p.z - camera.position.z);
    if (double(camera.distance) > depth)
        return bridge.stepSize;
    // The radius grows linearly with depth along the camera axis: a pixelAngle of 0.001 at depth
    // 100 gives 0.07 for colour rays and 0.04 for the others.
    return float(double(camera.pixelAngle) * depth * (colour ? 0.7 : 0.4));
}

// Returns 1 when the record carries a result and 0 when the interval held nothing. With first at
// zero the march resumes from rd.ray.tMin, using the radius the last lit gather left in the memo.
int FoamCore::PointShade(RayData& rd, Illum& illum, int first)
{
    if (points.Count() == 0) {
        rd.flags |= RayData::kEndReached;
        rd.ray.tMin = rd.ray.tMax;
        return 0;
    }
    const bool colour = rd.Has(RayData::kColorWanted);
    const CGlimraBridge::CameraInfo& camera = Camera(illum);
    // Rays without colour measure at their origin, so their radius stays the same along the whole
    // march.
    const auto footprintAt = [&](double t) { return colour ? PointAt(rd, t) : rd.ray.origin.ToFloat(); };
    PointTC gather(*this, rd, illum);
    if (first) {
        rd.memo[kLastRadius] = 0.0f;
    } else {
        gather.useExclusion = true;
        gather.exclusionRadiusSquared = rd.memo[kLastRadius] * rd.memo[kLastRadius];
        gather.exclusionCentre = footprintAt(rd.ray.tMin);
    }
    const GlimraUtils::GlimraContext* context = illum.context;
    const uint8_t requests = bridge.lightQuery.channelRequests;
    const bool lighting = colour && !(context && (context->rayTypeBits & GlimraUtils::RayType::kIndirect) &&
                                      !(requests & kLightRestricted));
    // One index per point is required, because PointLight indexes the cache by point number.
    const bool cached = colour && bridge.Has(VolumeShader::lightCacheOn) &&
                        !(illum.requests & Illum::kDirectLightOnly) && lightCacheIndices.Count() == points.Count();
    const bool geometry = !bridge.Has(VolumeShader::volumetricMode);
    const bool secondary = (illum.requests & Illum::kSecondaryRay) != 0;
    const bool deferred =
        geometry && !bridge.Has(VolumeShader::lightCacheOn) && !secondary && !(illum.requests & Illum::kCoarse);
    rd.spareColor = kBlack;
    rd.color = kBlack;
    rd.opacity = kWhite;
    double& t = rd.ray.tMin;
    // A resumed march follows a hit, so it begins with a step of one radius instead of a jump.
    bool foundPoints = !first;
    float R = 0.0f;
    for (int i = 0; i < kMaxGathers; ++i) {
        R = Footprint(camera, footprintAt(t), colour);
        // A fresh march makes its first gather at tMin itself, before any step.
        if (!(first && i == 0)) {
            if (foundPoints || settings.Has(kCompactCloud)) {
                t += double(R * rd.invDirLength);
            } else {
                iKDTree::NearestItem nearest{-1, 0.0f};
                if (pointTree.FindNearest(PointAt(rd, t), &nearest, 1, kJumpSearch, nullptr) < 1) {
                    rd.flags |= RayData::kEndReached;
                    rd.ClearColors();
                    return 0;
                }
                // No point is closer than the nearest one, so the empty ball around the position
                // can be crossed at once. Adding stepSize keeps the step from shrinking towards
                // zero next to a point.
                t += (std::sqrt(double(nearest.distanceSquared)) + bridge.stepSize) * rd.invDirLength;
            }
        }
        if (t > rd.ray.tMax) {
            // In geometry mode passing tMax is a miss, and the end flag stays unset. In volumetric
            // mode the position is clamped to tMax for one last gather, after which the flag ends
            // the loop.
            if (geometry) {
                rd.ClearColors();
                return 0;
            }
            t = rd.ray.tMax;
            rd.flags |= RayData::kEndReached;
        }
        const Vector c = PointAt(rd, t);
        gather.Reset(R, c);
        pointTree.Root().TraverseSphere(pointTree, c, R, gather);
        // The exclusion sphere describes the previous call's gather, so it applies to the first
        // gather of this call only.
        gather.useExclusion = false;
        foundPoints = gather.accepted > 0;
        if (foundPoints) {
            stats.Count(stats.collected, colour, uint32_t(gather.accepted));
            if (gather.weightSum > 0.0f && rd.Has(CGlimraBridge::RayRecord::kHoldsVelocity))
                rd.spareColor = rd.spareColor * (1.0f / gather.weightSum);
            if (!(bridge.Has(VolumeShader::pmBounces) && secondary)) {
                rd.memo[kLastRadius] = R;
                return LitGather(rd, illum, gather, lighting, cached, deferred);
            }
            // Absorption is decided by chance here: for draws spread evenly from 0 to 1, a
            // transmittance of 0.7 absorbs the ray in about 30% of cases. Red can stand for all
            // channels because each share is grey.
            if (1.0f - rd.opacity.r > illum.Random())
                return Absorbed(rd, illum, c, lighting, deferred);
            // A ray that survives the draw goes on at full transmittance, as the chance has
            // already accounted for this gather.
            rd.opacity = kWhite;
            rd.color = kBlack;
        }
        if (rd.Has(RayData::kEndReached))
            break;
    }
    if (!rd.Has(RayData::kEndReached)) {
        LogPrintf("#pointshade! scr:%f %f t:%f r:%f\n", double(illum.imagePos[0]), double(illum.imagePos[1]), t,
                  double(R));
        rd.flags |= RayData::kEndReached;
    }
    // Gathers that reach this point have left the transmittance white, so the opacity becomes
    // zero.
    rd.opacity = Absorption(rd.opacity);
    return 1;
}

int FoamCore::LitGather(RayData& rd, Illum& illum, const PointTC& gather, bool lighting, bool cached, bool deferred)
{
    const Color transmittance = rd.opacity;
    if (lighting) {
        Color f = Absorption(transmittance) * settings.colour;
        if (bridge.lightQuery.unitLightScale)
            f *= bridge.diffuseMultiplier;
        // Each branch below must apply f exactly once: the first two multiply the light by it,
        // while the last passes it to Illuminate.
        Color segment = f;
        if (illum.requests & Illum::kIndirectRay) {
            Color L = kBlack;
            if (bridge.lightQuery.channelRequests & kLightRestricted)
                illum.Illuminate(L, gather.c, kWhite, nullptr);
            segment = f * L;
        } else if (cached) {
            segment = f * PointLight(gather.nearest, illum);
        } else if (deferred) {
            // The light is left for later: only the gather centre is recorded, and the colour
            // stays black until then.
            rd.memo[kDeferredPoint] = gather.c.x;
            rd.memo[kDeferredPoint + 1] = gather.c.y;
            rd.memo[kDeferredPoint + 2] = gather.c.z;
            segment = kBlack;
        } else {
            illum.Illuminate(segment, gather.MeanPosition(), f, nullptr);
        }
        rd.color = segment;
        if (!(illum.requests & Illum::kSecondaryRay)) {
            // Dividing by a undoes the weighting of f: a transmittance of 0.75 and a colour of 0.8
            // give f = 0.2 and a = 0.25, hence 0.8 again. A vanishing a yields black.
            const float a = 1.0f - transmittance.g;
            StoreRenderElements(illum, rd, Quotient(f, a), a, Quotient(segment, a));
        }
    }
    rd.opacity = Absorption(transmittance);
    return 1;
}

// The random draw already stood for the partial absorption, so the ray ends fully opaque and the
// colour is not scaled by the share.
int FoamCore::Absorbed(RayData& rd, Illum& illum, const Vector& c, bool lighting, bool deferred)
{
    rd.opacity = kWhite;
    const bool secondary = (illum.requests & Illum::kSecondaryRay) != 0;
    if (lighting) {
        Color f = settings.colour;
        if (bridge.lightQuery.unitLightScale && !secondary)
            f *= bridge.diffuseMultiplier;
        if (deferred) {
            rd.memo[kDeferredPoint] = c.x;
            rd.memo[kDeferredPoint + 1] = c.y;
            rd.memo[kDeferredPoint + 2] = c.z;
            rd.color = kBlack;
        } else {
            illum.Illuminate(rd.color, c, f, nullptr);
        }
        if (!secondary)
            StoreRenderElements(illum, rd, f, 1.0f, rd.color);
    }
    rd.flags |= RayData::kEndReached;
    return 1;
}

// A point's entry is the light at the point, with the point's own samples,
// so it is the same whichever gather asks first. A block that cannot be had
// leaves the point uncached.
Color FoamCore::PointLight(int i, Illum& illum)
{
    std::atomic_ref<int32_t> index(lightCacheIndices[i].index);
    // Acquire pairs with the release in the exchange below, so a thread that sees an index also
    // sees the stored entry.
    const int32_t known = index.load(std::memory_order_acquire);
    LCpoint entry{};
    if (known >= 0 && lcPool.Fetch(known, entry))
        return entry.light;
    // Requests and seed are restored after the lighting, so filling the cache does not disturb the
    // caller's random sequence.
    const uint32_t savedRequests = illum.requests;
    const uint32_t savedSeed = illum.seed;
    illum.requests |= Illum::kFixedLevel;
    SeedFromIndex(illum.seed, uint32_t(i));
    Color light;
    illum.Illuminate(light, points[i].position, kWhite, nullptr);
    illum.requests = savedRequests;
    illum.seed = savedSeed;
    const int g = lcPool.Alloc(1);
    if (g >= 0) {
        lcPool.Store(g, LCpoint{points[i].position, light});
        int32_t none = -1;
        // The entry is stored before its index is published. When two threads light the same
        // point, the first index wins and the other entry stays unused until the pool is cleared.
        index.compare_exchange_strong(none, g, std::memory_order_release, std::memory_order_relaxed);
    }
    return light;
}

}  // namespace foam
