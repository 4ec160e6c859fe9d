/*
 * Shades foam one surface hit at a time as a ray marches through it. MarchFoam picks the mode;
 * SurfaceShade finds the hit, lets glass and liquid override or hide it, and passes it to
 * ShadeHit, which combines Fresnel reflectance, particle light and traced secondary rays. State
 * lasts between steps in the ray's memo slots, which BeginSurfaceRay must fill on the first step.
 * Light can be cached in the particles themselves, which all render threads share, so that path
 * relies on atomic flags.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/Random.h"
#include "platform/glimra/sdk/GlimraContext.h"
#include "render/foam/FoamCore.h"
#include "render/foam/FoamOptics.h"
#include "shading/ChannelSampler.h"
#include "shading/Illuminator.h"

using CGlimraBridge::RayData;
using GlimraUtils::Color;
using GlimraUtils::GlimraContext;
using GlimraUtils::Vector;
using Illum = CGlimraBridge::Illuminator;

namespace foam {

namespace {

// The march scratch of a surface-mode ray.
enum Scratch : int { kRayWeight = 0, kCurrent = 1, kPrevious = 2, kUnused = 3, kRandom = 7 };
// Channel-request bits of the volume's light query.
constexpr uint8_t kShadowsSeeSplashes = 0x08;
// Without this bit a restricted ray gets no light at all in ShadeHit.
constexpr uint8_t kLightRestricted = 0x10;
// Ray-type bits of the secondary rays this shader spawns.
constexpr int32_t kReflectionRay = 0x8002;
constexpr int32_t kRefractionRay = 0x8004;
// Matches either type above: 0x8002 & 0x6 is 2 and 0x8004 & 0x6 is 4. FoamDepth relies on this, so
// a new secondary ray type needs its bit here.
constexpr int32_t kSpawnedByFoam = 0x6;
// Distance along the unit normal by which secondary rays start off the surface, so that they do
// not hit it again at once.
constexpr float kSurfaceOffset = 0.001f;
const Color kWhite(1, 1, 1);
const Color kBlack(0, 0, 0);

// The memo slots also hold floats, so an index is stored as raw bits. The bits of -1 form a NaN
// when read as a float; go through these two helpers and never convert the slot numerically.
int32_t ScratchIndex(const RayData& rd, int k)
{
    int32_t v;
    std::memcpy(&v, &rd.memo[k], sizeof v);
    return v;
}

void SetScratchIndex(RayData& rd, int k, int32_t v) { std::memcpy(&rd.memo[k], &v, sizeof v); }

Color Quotient(const Color& c, float d)
{
    return Color(SafeQuotient(c.r, d), SafeQuotient(c.g, d), SafeQuotient(c.b, d));
}

float MaxOf3(const Color& c) { return std::max(c.r, std::max(c.g, c.b)); }

Color ColourOf(const GlimraUtils::AColor& a) { return Color(a.r, a.g, a.b); }

bool Wants(const Illum& illum, int accumulator) { return (illum.requests & Illum::ElementBit(accumulator)) != 0; }

// The seed of a particle's light samples: the particle's own.
uint32_t ParticleSeed(int i)
{
    uint32_t s = 0;
    SeedFromIndex(s, uint32_t(i));
    return s;
}

}  // namespace

// What a hit's interface is: the relative index and whether a refracted
// ray is wanted.
struct FoamCore::Interface {
    float n;
    bool refract;
};

// The velocity flag is dropped on each step, so a value left in spareColor by an earlier hit
// cannot pass for this one's; SurfaceShade sets it again when it writes a velocity. A secondary
// ray under unitLightScale ends here, before either shading path runs.
int FoamCore::MarchFoam(RayData& rd, Illum& illum, float time, int first)
{
    if (!tree.IsMoving())
        time = 0.0f;
    stats.Count(stats.steps, rd.Has(RayData::kColorWanted));
    rd.flags &= ~CGlimraBridge::RayRecord::kHoldsVelocity;
    if ((illum.requests & Illum::kSecondaryRay) && bridge.lightQuery.unitLightScale) {
        rd.ray.tMin = rd.ray.tMax;
        rd.flags |= RayData::kEndReached;
        return 0;
    }
    if (settings.mode == RenderMode::Point)
        return PointShade(rd, illum, first);
    return SurfaceShade(rd, illum, time, first);
}

// Finds the ray's next surface hit and decides whether and how it shows;
// ShadeHit shades it.
int FoamCore::SurfaceShade(RayData& rd, Illum& illum, float time, int first)
{
    // Must come before the scratch indices are read below, since it is what gives them their first
    // values.
    if (first)
        BeginSurfaceRay(rd, illum);
    // The ray's random number is drawn once, in BeginSurfaceRay, so every step of the ray sees the
    // foam at the same instant.
    if (settings.Has(kOwnMotionTime))
        time = rd.memo[kRandom];
    HitState state{ScratchIndex(rd, kCurrent), ScratchIndex(rd, kPrevious)};
    const int previous = state.inside;
    // Saved ahead of NextHit, which may overwrite state.inside. The local copy tells LiquidAllows
    // which side the ray came from.
    SetScratchIndex(rd, kPrevious, state.inside);
    Vector hit, normal;
    if (!NextHit(rd, hit, normal, state, time)) {
        rd.ClearColors();
        if (bridge.Has(VolumeShader::volumetricMode))
            rd.flags |= RayData::kEndReached;
        rd.ray.tMin = rd.ray.tMax;
        return 0;
    }
    const bool colour = rd.Has(RayData::kColorWanted);
    const uint8_t requests = bridge.lightQuery.channelRequests;
    // A ray that wants no colour needs only its opacity here, so the droplet blocks it fully and
    // no interface is evaluated.
    if (!colour && settings.mode == RenderMode::Splashes && (requests & kShadowsSeeSplashes)) {
        rd.opacity = kWhite;
        return 1;
    }
    // What the ray enters now is what it will be inside on the next step; -1 means it left the
    // foam.
    SetScratchIndex(rd, kCurrent, state.candidate);
    Interface face{settings.refractiveIndex, settings.mode == RenderMode::Splashes};
    GlimraContext* context = illum.context;
    SurfaceHit at{hit, normal, state, context, requests, colour};
    at.restricted = context && (context->rayTypeBits & GlimraUtils::RayType::kIndirect);
    at.depth = context ? FoamDepth(*context) : 0;
    // Tried only on the first step and when the volume list has a single entry, because
    // PassThroughGlass takes the head off that list while it traces.
    if (first && colour && context && settings.glass && context->volumeList && context->volumeList->count == 1 &&
        PassThroughGlass(rd, *context, time))
        return 1;
    // After a hit at least one of the two indices is valid, and the particle being entered takes
    // precedence.
    if (Wants(illum, Illum::kAccVelocity)) {
        const PRT& p = particles[state.candidate >= 0 ? state.candidate : state.inside];
        rd.spareColor = Color(p.motion.x, p.motion.y, p.motion.z);
        rd.flags |= CGlimraBridge::RayRecord::kHoldsVelocity;
    }
    // Going out of a droplet swaps the two media, so the relative index is inverted: 1.25 becomes
    // 0.8.
    if (settings.mode == RenderMode::Splashes && state.candidate < 0 && colour)
        face.n = 1.0f / face.n;
    if (!LiquidAllows(hit, time, state, previous, colour && context, face)) {
        rd.ClearColors();
        return 1;
    }
    // Such rays keep the hit's own shading but spawn nothing, which limits the branching of
    // indirect light.
    if (at.restricted && !(requests & kShadowsSeeSplashes)) {
        face.refract = false;
        at.secondaries = false;
    }
    return ShadeHit(rd, illum, at, face);
}

// The first step of a ray through the foam: full weight, the particle it
// starts in (in the cellular and splash modes), and its own random number.
void FoamCore::BeginSurfaceRay(RayData& rd, Illum& illum)
{
    // The weight is the share of light still passing through the hits so far, and ShadeHit reduces
    // it at each one. The other modes start with -1, meaning inside no particle.
    rd.memo[kRayWeight] = 1.0f;
    const bool cells = settings.mode == RenderMode::Cellular || settings.mode == RenderMode::Splashes;
    SetScratchIndex(rd, kCurrent, cells ? FindContainingParticle(rd.ray.At(rd.ray.tMin).ToFloat()) : -1);
    SetScratchIndex(rd, kPrevious, -1);
    rd.memo[kUnused] = 0.0f;
    rd.memo[kRandom] = illum.Random();
}

// The colour of a hit: what the interface reflects of the light, the
// traced mirror and refracted rays and the highlight, or under the photon
// bounces a Russian roulette between passing through and ending lit.
int FoamCore::ShadeHit(RayData& rd, Illum& illum, const SurfaceHit& at, Interface& face)
{
    const Vector& hit = at.hit;
    const Vector& normal = at.normal;
    const bool colour = at.colour, restricted = at.restricted;
    const int depth = at.depth;
    // Comes first because it also sets rd.opacity, which is all that a ray without colour takes
    // from this hit.
    const Fresnel fresnel = FresnelAt(rd, normal, face);
    const float F = fresnel.F;
    const bool secondary = (illum.requests & Illum::kSecondaryRay) != 0;
    const bool roulette = bridge.Has(VolumeShader::pmBounces) && secondary && colour;
    if (!roulette && !colour)
        return 1;
    illum.SetShader(&bridge);
    if (roulette) {
        // K is the product of the transmittances so far, compared with the one random number of
        // the ray, so the ray ends at the first hit where the product no longer exceeds it. With
        // weight 0.5 and F 0.1, K is 0.45: a random number of 0.3 passes on and 0.6 ends lit.
        const float K = (1.0f - F) * rd.memo[kRayWeight];
        if (rd.memo[kRandom] < K) {
            rd.memo[kRayWeight] = K;
            return 0;
        }
        rd.flags |= RayData::kEndReached;
        rd.opacity = kWhite;
        illum.Illuminate(rd.color, hit, settings.colour, nullptr);
        return 1;
    }

    const Vector& d = rd.ray.dir;
    // Mirrors the direction about the normal; nd comes from the unscaled direction, hence the
    // normalisation at the end.
    const Vector M = UnitByNewton(d - normal * (2.0f * fresnel.nd));
    const float w = rd.memo[kRayWeight];
    // Splits the reflectance F into a mirror share F * e and a plain lit share F * (1 - e), which
    // grows as hits pile up in front. With w = 0.5 and F = 0.2, e is 0.556: the shares are 0.111
    // and 0.089, together 0.2 again. Q is the mirror share times w, its weight in the pixel.
    const float e = w < 0.9999f ? w / (1.0f - (1.0f - w) * F) : 1.0f;
    const float Q = w * F * e;
    const bool unitScale = bridge.lightQuery.unitLightScale != 0;
    const Color filter = settings.colour * (unitScale ? bridge.diffuseMultiplier : 1.0f);

    Color L = kBlack;
    Vector lightDir(0, 0, 0);
    if (restricted) {
        if (at.requests & kLightRestricted)
            illum.Illuminate(L, hit, kWhite, nullptr);
    } else {
        // Cached light is reused by other hits, so its filter must not contain this hit's opacity.
        // Uncached light is gathered under the opacity, which is divided out again below.
        const bool cached = bridge.Has(VolumeShader::lightCacheOn) && !(illum.requests & Illum::kDirectLightOnly);
        const Color f = cached ? filter : settings.colour * rd.opacity.g * (unitScale ? bridge.diffuseMultiplier : 1.0f);
        L = HitLight(at.state, illum, f, cached, lightDir);
        if (!cached)
            L = Quotient(L, rd.opacity.g);
    }
    // Has to precede TraceSecondaries, which may raise the opacity to white, while the elements
    // need the Fresnel value.
    if (!secondary)
        StoreRenderElements(illum, rd, filter, rd.opacity.g, L);

    Secondaries traced;
    if (at.context && !secondary && at.secondaries)
        traced = TraceSecondaries(rd, *at.context, depth, {hit, normal, M}, fresnel, face, w, Q);
    Color sum = traced.reflected;
    if (depth == 0 && !restricted)
        AddHighlight(sum, L, M, lightDir, Q);
    // Stands in for the mirror ray when none was traced, whether for depth, weight or ray type;
    // otherwise the reflection would drop out of the sum.
    if (!traced.reflectedRay && Q > 0.0f && !restricted) {
        if (settings.Has(kEnvironmentMap) && !(face.refract && depth != 0))
            sum += ColourOf(bridge.SampleTexture(1, M, hit)) * Q;
        else
            sum += L * Q;
    }
    // The terms in sum carry w, through Q or the traced weight, and w is taken out again here. The
    // lit share below never had it and is added afterwards.
    rd.color = Quotient(sum, w);
    if (e < 0.9999f)
        rd.color += L * (F * (1.0f - e));
    if (traced.refractedRay)
        rd.color += Quotient(traced.refracted, w);
    // Reads the opacity after tracing: 0.2 with w = 0.5 leaves 0.4 for the next hit, whereas a
    // traced refraction has made it 1 and leaves nothing.
    rd.memo[kRayWeight] = (1.0f - rd.opacity.g) * w;
    return 1;
}

// The reflectance of the interface, unpolarised: the mean of the s and p
// terms. Under total internal reflection the hit reflects everything, ends
// the ray and refracts nothing.
FoamCore::Fresnel FoamCore::FresnelAt(RayData& rd, const Vector& normal, Interface& face) const
{
    Fresnel f;
    f.nd = Dot(normal, rd.ray.dir);
    // invDirLength makes this a true cosine even if the direction is not of unit length. By
    // Snell's law k is the squared sine of the refracted angle, so k >= 1 has no refracted
    // direction: a cosine of 0.6 at index 0.75 gives 0.64 / 0.5625, about 1.14. Straight on at
    // index 2, rs and rp are -1/3 and 1/3, and F is 1/9.
    const float c = std::fabs(f.nd) * rd.invDirLength;
    f.k = (1.0f - c * c) / (face.n * face.n);
    if (f.k < 1.0f) {
        f.s = std::sqrt(1.0f - f.k);
        const float rs = (c - face.n * f.s) / (c + face.n * f.s);
        const float rp = (f.s - c * face.n) / (f.s + c * face.n);
        f.F = 0.5f * (rs * rs + rp * rp);
        rd.opacity = Color(f.F, f.F, f.F);
    } else {
        rd.flags |= RayData::kEndReached;
        rd.opacity = kWhite;
        face.refract = false;
    }
    return f;
}

// The mirror ray (weighted by the reflection map) while the trace depth
// allows it, and the refracted ray while the interface refracts; each only
// when its weight in the pixel is above the minimum.
FoamCore::Secondaries FoamCore::TraceSecondaries(RayData& rd, GlimraContext& context, int depth,
                                                 const Mirror& mirror, const Fresnel& fresnel,
                                                 const Interface& face, float w, float Q)
{
    Secondaries traced;
    const Vector& normal = mirror.normal;
    const float W = MaxOf3(context.weight);
    // Points to the side the ray came from, whichever way the normal faces. The mirror ray starts
    // at hit + o and the refracted ray beyond the surface at hit - o.
    const Vector o = fresnel.nd >= 0.0f ? normal * -kSurfaceOffset : normal * kSurfaceOffset;
    // Mirror rays stop one level before refracted ones: with 2 bounces they are traced at depths 0
    // and 1, refractions at 0, 1 and 2, so light that entered can still get out.
    if (depth < settings.bounces && Q * W > settings.minimumWeight) {
        Color weight(Q, Q, Q);
        if (settings.Has(kReflectionMap))
            weight *= ColourOf(bridge.SampleTexture(0, mirror.direction, mirror.hit));
        traced.reflected = bridge.TraceFromHit(context, {GlimraUtils::DVector(mirror.hit + o), mirror.direction},
                                               weight, kReflectionRay);
        traced.reflectedRay = true;
    }
    const float Tw = (1.0f - fresnel.F) * w;
    if (face.refract && depth <= settings.bounces && W * Tw > settings.minimumWeight) {
        // The normal parts of the incoming and mirrored directions cancel, leaving the tangent.
        // Incoming (0.6, -0.8) on normal (0, 1) mirrors to (0.6, 0.8), so u is (1, 0); with k =
        // 0.25 the refracted ray is (0.5, -0.866).
        const Vector u = UnitByNewton(rd.ray.dir * rd.invDirLength + mirror.direction);
        const Vector T = u * std::sqrt(fresnel.k) + normal * (fresnel.nd < 0.0f ? -fresnel.s : fresnel.s);
        traced.refracted = bridge.TraceFromHit(context, {GlimraUtils::DVector(mirror.hit - o), T}, Color(Tw, Tw, Tw),
                                               kRefractionRay);
        traced.refractedRay = true;
        // The refracted ray already brings back what lies behind, so the hit turns opaque to keep
        // it from being counted twice.
        rd.opacity = kWhite;
    }
    return traced;
}

// Adds the highlight of the light L seen along the mirror direction M: a
// Gaussian lobe in the cosine between M and the light, of the settings'
// width and strength; nothing when either is negligible.
void FoamCore::AddHighlight(Color& sum, const Color& L, const Vector& M, const Vector& lightDir, float Q) const
{
    // The lobe peaks at m * Q / h² when g is 1: for h = 0.5 and m = 1 that is 4 Q, falling to
    // about 1.47 Q at g² = 0.75. The width test also protects the division by h². Because g is
    // squared, the sign test is needed to keep lights behind M from producing a lobe.
    const float h = settings.highlightWidth, m = settings.highlightMultiplier;
    if (!(h > 1e-4f && m > 1e-6f))
        return;
    const float g = Dot(M, lightDir);
    if (g > 0.0f)
        sum += L * (m * Q * std::exp((g * g - 1.0f) / (h * h)) / (h * h));
}

// Decides whether the liquid lets a hit show, and may change the interface as a side effect.
// Without a liquid, or when no setting, mode or colour request depends on it, the hit shows and
// face is untouched.
bool FoamCore::LiquidAllows(const Vector& hit, float time, const HitState& state, int previous, bool wantsContext,
                            Interface& face) const
{
    const CGlimraBridge::Bridge* liquid = settings.liquid;
    if (!liquid || !(wantsContext || settings.Has(kAboveWaterOnly) || settings.Has(kUnderWaterOnly) ||
                     settings.mode == RenderMode::Splashes))
        return true;
    GlimraUtils::Transform toGrid;
    liquid->GetTransform(time, toGrid, 0);
    // The sample is taken in the liquid's grid space, hence the transform. A gizmo then narrows
    // the liquid: the point counts as inside only if it is in the gizmo, or outside it when the
    // gizmo is inverted.
    bool in = IsInsideLiquid(toGrid.PointTransform(hit), time);
    if (in && liquid->gizmo) {
        GlimraUtils::Transform g = liquid->gizmoTm[0];
        if (liquid->Has(VolumeShader::motionBlurOn))
            g = Blend(liquid->gizmoTm[0], liquid->gizmoTm[1], time);
        const bool inGizmo = liquid->gizmo->IsPointInside(g.PointTransform(hit), time);
        in = inGizmo != liquid->Has(VolumeShader::invertGizmo);
    }
    if (!in)
        return !settings.Has(kUnderWaterOnly);
    // In the liquid, splashes are always hidden; they show only outside it.
    if (settings.Has(kAboveWaterOnly) || settings.mode == RenderMode::Splashes)
        return false;
    if (wantsContext) {
        // A ray coming from no cell meets the foam out of the liquid, so the index is inverted,
        // for example 1.25 to 0.8, and the ray refracts. From within a cell it refracts only when
        // it leaves for no neighbour; walls between cells do not bend it.
        if (previous < 0) {
            face.refract = true;
            face.n = 1.0f / face.n;
        } else {
            face.refract = state.candidate < 0;
        }
    }
    return true;
}

int FoamCore::IntersectGlass(const iKDTree& glass, GlimraUtils::RSRay& ray, float time, int& code)
{
    code = 0;
    return glass.Root().TraverseRay(glass, ray, nullptr, time, &code);
}

// Handles a camera step that starts behind the glass wall: the foam is skipped and the scene
// beyond the exit point becomes the colour. A false return leaves the ray's colours alone, and
// SurfaceShade goes on with the hit.
bool FoamCore::PassThroughGlass(RayData& rd, GlimraContext& context, float time)
{
    GlimraUtils::Transform toMesh = time > 0.0f ? Blend(settings.glassTm[0], settings.glassTm[1], time)
                                                : settings.glassTm[0];
    if (!toMesh.MakeInverse())
        return false;
    GlimraUtils::RSRay inMesh;
    // The transformed direction is passed without normalising it, because the distance found in
    // mesh space is used below as a parameter of the world ray.
    inMesh.Init(GlimraUtils::DVector(toMesh.PointTransform(rd.ray.origin.ToFloat())),
                toMesh.VectorTransform(rd.ray.dir), rd.ray.tMin + 1e-4, 1e18);
    int code = 0;
    // Only a first crossing with code 2 continues; a miss or any other code leaves the hit to the
    // normal shading.
    if (IntersectGlass(*settings.glass, inMesh, time, code) < 0 || code != 2)
        return false;
    const double exit = inMesh.tMax + 1e-4;
    const GlimraUtils::DVector exitPoint = rd.ray.At(exit);
    if (settings.liquid) {
        GlimraUtils::Transform toGrid;
        settings.liquid->GetTransform(time, toGrid, 0);
        if (IsInsideLiquid(toGrid.PointTransform(exitPoint.ToFloat()), time))
            return false;
    }
    GlimraUtils::VolumeList& list = *context.volumeList;
    // Takes the head volume off the shared list so that the traced ray does not meet it again.
    // Nothing may return between here and the restore below, or the context would keep a shortened
    // list. If no new context is available, the colour stays black.
    GlimraUtils::VolumeListEntry* head = list.head;
    list.head = head ? head->next : nullptr;
    --list.count;
    Color beyond = kBlack;
    if (GlimraContext* q = context.newSameContext(1)) {
        q->rayOrigin = exitPoint;
        beyond = q->traceRay(rd.ray, exit, 1e18, nullptr);
        q->releaseContext();
    }
    list.head = head;
    ++list.count;
    rd.color = beyond;
    rd.opacity = kWhite;
    if (bridge.Has(VolumeShader::volumetricMode))
        rd.flags |= RayData::kEndReached;
    return true;
}

// Expects p in the liquid's grid space, so callers apply GetTransform first. The comparison is
// strict: a value equal to the surface level is outside.
bool FoamCore::IsInsideLiquid(const Vector& p, float time) const
{
    const CGlimraBridge::Bridge* liquid = settings.liquid;
    if (!liquid)
        return false;
    SampleRecord rec;
    liquid->Sample(p, rec, SampleFlags::Slot(kSurfaceSlot), nullptr, time, liquid->samplerMode);
    return liquid->surfaceLevel < rec.value[kSurfaceSlot];
}

int FoamCore::FoamDepth(const GlimraContext& context) const
{
    // The cast comes before the conversion to void*, since a base subobject may have a different
    // address from the whole object and the comparison is by address.
    const void* self = static_cast<const VolumeShader*>(&bridge);
    int depth = 0;
    for (const GlimraContext* c = &context; c; c = c->parent)
        if (c->currentObject == self && (c->rayTypeBits & kSpawnedByFoam))
            ++depth;
    return depth;
}

Color FoamCore::HitLight(const HitState& state, Illum& illum, const Color& f, bool cached, Vector& direction)
{
    Color sum = kBlack;
    Vector dirSum(0, 0, 0);
    float weights = 0.0f;
    for (int i : {state.inside, state.candidate}) {
        if (i < 0)
            continue;
        // Weighting by 1 / radius² favours the smaller particle: radius² of 1 and 4 give weights 1
        // and 0.25, so shares of 0.8 and 0.2. A negative index is skipped, and with neither valid
        // the result is black and direction keeps the caller's value.
        const float wk = 1.0f / particles[i].radiusSquared;
        Vector dir(0, 0, 0);
        sum += ParticleLight(i, illum, f, cached, dir) * wk;
        dirSum += dir * wk;
        weights += wk;
    }
    if (!(weights > 0.0f))
        return sum;
    direction = dirSum / weights;
    return sum * (1.0f / weights);
}

// A particle's cache is claimed by one thread, filled, then published; a
// reader trusts it only once published. Every thread computes the same
// light for a particle, so who fills it does not show.
Color FoamCore::ParticleLight(int i, Illum& illum, const Color& f, bool cached, Vector& direction)
{
    PRT& p = particles[i];
    std::atomic_ref<int32_t> flag(p.flag);
    // The acquire pairs with the release store below: a thread that sees kParticleLit also sees
    // both scratch vectors complete.
    if (cached && flag.load(std::memory_order_acquire) == kParticleLit) {
        direction = p.scratchB;
        return Color(p.scratchA.x, p.scratchA.y, p.scratchA.z);
    }
    // The particle's own seed and the fixed level keep the result independent of the ray that
    // asks. Both values are put back afterwards so that the ray's own sampling continues
    // undisturbed.
    const uint32_t savedRequests = illum.requests;
    const uint32_t savedSeed = illum.seed;
    illum.requests |= Illum::kFixedLevel;
    illum.seed = ParticleSeed(i);
    Color light;
    illum.Illuminate(light, p.position, f, &direction);
    illum.requests = savedRequests;
    illum.seed = savedSeed;
    if (cached && bridge.lightQuery.unitLightScale)
        light *= bridge.diffuseMultiplier;
    int32_t expected = kParticleFree;
    // Only the thread that moves the flag from free to claimed writes the cache. One that loses
    // the exchange does not wait but returns the light it has just computed.
    if (cached && flag.compare_exchange_strong(expected, kParticleClaimed, std::memory_order_acquire)) {
        p.scratchA = Vector(light.r, light.g, light.b);
        p.scratchB = direction;
        flag.store(kParticleLit, std::memory_order_release);
    }
    return light;
}

void FoamCore::StoreRenderElements(Illum& illum, const CGlimraBridge::RayData& rd, const Color& f, float a,
                                   const Color& L) const
{
    Color* acc = illum.elements;
    // Cached light is not split into direct and indirect parts, so the indirect elements are
    // zeroed and the subtractions below assign all of it to direct light.
    if (bridge.Has(VolumeShader::lightCacheOn) && !(illum.requests & Illum::kDirectLightOnly))
        acc[Illum::kAccGlobalIllumination] = acc[Illum::kAccRawGlobalIllumination] = kBlack;
    else
        acc[Illum::kAccRawGlobalIllumination] *= a;
    acc[Illum::kAccDiffuseFilter] = f * a;
    const Color La = L * a;
    if (Wants(illum, Illum::kAccDirectLighting))
        acc[Illum::kAccDirectLighting] = La + acc[Illum::kAccGlobalIllumination] * -1.0f;
    if (Wants(illum, Illum::kAccLighting))
        acc[Illum::kAccLighting] = La;
    // The raw elements divide the filter out again: 0.3 under a filter of 0.6 gives 0.5, and a
    // zero filter gives 0 instead of a division by zero. Both are written if either is wanted, as
    // raw direct light is derived from raw lighting.
    if (Wants(illum, Illum::kAccRawDirectLighting) || Wants(illum, Illum::kAccRawLighting)) {
        const auto per = [](float l, float fc) { return fc == 0.0f ? 0.0f : l / fc; };
        acc[Illum::kAccRawLighting] = Color(per(La.r, f.r), per(La.g, f.g), per(La.b, f.b));
        acc[Illum::kAccRawDirectLighting] = acc[Illum::kAccRawLighting] + acc[Illum::kAccRawGlobalIllumination] * -1.0f;
    }
    WriteOwnRenderElements(illum, rd, a);
}

}  // namespace foam
