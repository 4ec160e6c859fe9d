/*
 * Integrates a segment through a set of volumes and yields colour and alpha, or alpha alone.
 * ShadeIntervals clips the segment to each volume's box and optional gizmo and links one record
 * per interval, taken from a RayDataStack that must outlive the list. For a colour query
 * ColourPath marches overlapping records interleaved, nearest first, because each step is dimmed
 * by what lies in front of it. An alpha-only query marches the records one after another in
 * TransmittancePath, where order does not matter. The illuminator is shared mutable state, so
 * SetShader precedes each march step to match it to the record.
 */
#include "shading/Shade.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "foundation/KDTree.h"
#include "foundation/Log.h"
#include "foundation/RSRay.h"
#include "shading/MarchStepCommon.h"
#include "shading/RayData.h"
#include "shading/RayDataStack.h"

using CGlimraBridge::RayData;
using GlimraUtils::Color;
using GlimraUtils::DVector;
using GlimraUtils::RSRay;
using GlimraUtils::Transform;
using GlimraUtils::Vector;
using Illum = VolumeShader::Illuminator;
using namespace march;

namespace {

// Bounds the crossing loop and both kinds of march loop, so a tree or shader that makes no
// progress still ends.
constexpr int kLoopLimit = 1000000;
constexpr double kGizmoFar = 1e18;

Transform GizmoTransform(const VolumeShader& shader, float time)
{
    if (!shader.Has(VolumeShader::motionBlurOn))
        return shader.gizmoTm[0];
    return Blend(shader.gizmoTm[0], shader.gizmoTm[1], time);
}

// Shade's interval builder and list: one record per volume interval, sorted
// by start for colour queries.
class ShadeIntervals {
public:
    ShadeIntervals(Illum* illum, bool colourWanted, RayDataStack& stack)
        : colourWanted(colourWanted),
          illum(illum),
          depth(illum ? illum->Depth() : 0),
          stack(stack)
    {
    }

    // 1 when the segment is too short or meets no volume.
    int Collect(VolumeShader* const* shaders, int n, const Vector& start, const Vector& end, float time);

    int count = 0;
    double furthestEnd = 0.0;
    bool colourWanted;
    // Becomes 1 as soon as one accepted volume finds kFromOwnVolume requested, and then holds for
    // the whole list.
    int selfFlag = 0;
    Illum* illum;
    // Sorted by start for a colour query, in reverse order of adding otherwise.
    RayData* head = nullptr;

private:
    bool ClipToBox();
    bool Accepts(VolumeShader& shader);
    void AddInsideGizmo(const Vector& start, const Vector& u, float time);
    void Add();

    VolumeShader* current = nullptr;
    RSRay ray;
    int depth;
    RayDataStack& stack;
};

bool ShadeIntervals::ClipToBox()
{
    const float lo[3] = {current->boxMin.x, current->boxMin.y, current->boxMin.z};
    const float hi[3] = {current->boxMax.x, current->boxMax.y, current->boxMax.z};
    const float inv[3] = {ray.invDir.x, ray.invDir.y, ray.invDir.z};
    for (int i = 0; i < 3; ++i) {
        const double nearPlane = ray.sign[i] ? hi[i] : lo[i];
        const double farPlane = ray.sign[i] ? lo[i] : hi[i];
        // The current bound is the first argument on purpose: when an infinite inverse meets a
        // zero distance the product is NaN, and std::max and std::min then return the bound
        // unchanged.
        ray.tMin = std::max(ray.tMin, (nearPlane - ray.origin[i]) * double(inv[i]));
        ray.tMax = std::min(ray.tMax, (farPlane - ray.origin[i]) * double(inv[i]));
    }
    // Intervals thinner than about 1e-6 are dropped too: a graze from 2.0 to 2.0000005 gives no
    // record.
    return !(ray.tMin > ray.tMax * 1.0000009536743164) && !(ray.tMax - ray.tMin < 9.999999974752427e-7);
}

bool ShadeIntervals::Accepts(VolumeShader& shader)
{
    if (!colourWanted && (shader.rayOptions & 0x04))
        return false;
    if (!illum)
        return true;
    if (shader.rayOptions & uint32_t(illum->excludeMask))
        return false;
    illum->SetShader(&shader);
    if (illum->requests & Illum::kFromOwnVolume)
        selfFlag = 1;
    return true;
}

int ShadeIntervals::Collect(VolumeShader* const* shaders, int n, const Vector& start, const Vector& end, float time)
{
    const Vector d = end - start;
    const float len2 = d.x * d.x + d.y * d.y + d.z * d.z;
    // Segments shorter than 1e-6 stop here, before the division by len.
    if (len2 < 1e-12f || n <= 0)
        return 1;
    const float len = std::sqrt(len2);
    const Vector u = d / len;
    for (int s = 0; s < n; ++s) {
        current = shaders[s];
        if (!current)
            continue;
        Transform m;
        current->GetTransform(time, m, 0);
        // The transformed direction is not rescaled to unit length here, because Add sorts the
        // intervals of differently scaled volumes by one common parameter along the segment.
        ray.Init(DVector(m.PointTransform(start)), m.VectorTransform(u), 0.0, double(len));
        // The box test runs first, so a volume the segment misses changes neither the illuminator
        // nor selfFlag.
        if (!ClipToBox() || !Accepts(*current))
            continue;
        if (current->gizmo)
            AddInsideGizmo(start, u, time);
        else
            Add();
    }
    return count == 0;
}

// Cuts the box interval at the gizmo's crossings. The gizmo ray starts one
// unit before the segment, so a crossing at gizmo parameter h lies at h - 1.
void ShadeIntervals::AddInsideGizmo(const Vector& start, const Vector& u, float time)
{
    const Transform g = GizmoTransform(*current, time);
    const Vector gd = g.VectorTransform(u);
    RSRay gray;
    gray.Init(DVector(g.PointTransform(start) - gd), gd, ray.tMin + 1.0, kGizmoFar);
    const bool invert = current->Has(VolumeShader::invertGizmo);
    // 0 is outside, 1 is inside after a seen entry, and 2 is assumed inside before any crossing,
    // which lets an inverted gizmo that is never hit keep the whole box interval.
    int inside = invert ? 2 : 0;
    double s = ray.tMin + 1.0;
    const double e = ray.tMax;
    for (int crossings = 0; crossings < kLoopLimit; ++crossings) {
        int code = 0;
        // The traversal returns its hit in tMax, so the far end has to be reset before each
        // search; tMin then moves up to the last hit.
        gray.tMax = kGizmoFar;
        if (current->gizmo->Root().TraverseRay(*current->gizmo, gray, nullptr, 0.0f, &code) < 0)
            break;
        const double h = gray.tMax;
        gray.tMin = h;
        const bool entering = (code == 1) != invert;
        if (entering) {
            // A second entry without an exit between them keeps the earlier start.
            if (inside != 1)
                s = h;
            inside = 1;
            if (h - 1.0 >= e)
                break;
        } else {
            inside = 0;
            // With a box interval of 2 to 10, an entry at h = 5 and an exit at h = 8 give a record
            // from 4 to 7. An exit with no entry before it starts the record at the box instead,
            // as the segment began inside the gizmo.
            ray.tMax = std::min(e, h - 1.0);
            ray.tMin = std::max(0.0, s - 1.0);
            if (ray.tMax > 0.0)
                Add();
            s = h;
            if (h - 1.0 >= e)
                return;
        }
    }
    // No exit was found before the box ends, so the box closes the interval.
    if (inside != 0) {
        ray.tMax = e;
        ray.tMin = std::max(0.0, s - 1.0);
        Add();
    }
}

void ShadeIntervals::Add()
{
    ++count;
    RayData* rd = stack.Take();
    rd->Set(ray, current);
    if (colourWanted) {
        // On a secondary ray a volume gives colour only if bit 0x01 is set and the depth is within
        // maxBounces; depth 3 with maxBounces 2 leaves it black. The record is still listed, since
        // its opacity must hide what lies behind.
        const bool noColour = illum && (illum->requests & Illum::kSecondaryRay) &&
                              !((current->rayOptions & 0x01) && depth <= current->maxBounces);
        if (noColour)
            rd->color = Black();
        else
            rd->flags = RayData::kColorWanted;
        RayData** at = &head;
        // Records with equal starts stay in the order they were added.
        while (*at && !((*at)->ray.tMin > rd->ray.tMin))
            at = &(*at)->next;
        rd->next = *at;
        *at = rd;
    } else {
        // Transmittances multiply and optical depths add in any order, so no sorting is needed.
        rd->next = head;
        head = rd;
    }
    furthestEnd = std::max(furthestEnd, rd->ray.tMax);
}

// The front-to-back compositing of a colour query.
class ColourPath {
public:
    ColourPath(ShadeIntervals& list, Illum& illum, float time) : list(list), illum(illum), time(time)
    {
        // The array has room for every record at once, which is why Activate can append without a
        // bounds check.
        if (list.count > RayDataStack::kInPlace) {
            allocated = std::make_unique<RayData*[]>(size_t(list.count));
            active = allocated.get();
        }
        for (Color& a : accum)
            a = Black();
        word = illum.requests;
        // Normalising needs the accumulated depth, so that element is gathered even if it was not
        // requested itself.
        if (word & Illum::kNormalizeDepth)
            word |= Illum::ElementBit(Illum::kAccCustom);
        illum.transmittance = T;
    }

    void Run(Color& colour, Color& alpha);

private:
    void MarchUpTo(double limit);
    bool Composite(const RayData& cur);
    void Activate(RayData& rd);
    int Nearest() const;

    ShadeIntervals& list;
    Illum& illum;
    float time;
    RayData* inPlace[RayDataStack::kInPlace];
    std::unique_ptr<RayData*[]> allocated;
    RayData** active = inPlace;
    int n = 0;
    Color T = White();
    Color L = Black();
    Color accum[Illum::kElements];
    uint32_t word;
    bool opaque = false;
};

// Needs n > 0, as it returns 0 for an empty array too; ties go to the lower index.
int ColourPath::Nearest() const
{
    int best = 0;
    for (int i = 1; i < n; ++i)
        if (active[i]->ray.tMin < active[best]->ray.tMin)
            best = i;
    return best;
}

// Adds a step to the composite; true once everything behind is hidden.
bool ColourPath::Composite(const RayData& cur)
{
    VolumeShader& shader = *cur.shader;
    Color c = cur.color;
    if (shader.Has(VolumeShader::liquid))
        illum.AttenuateInMedium(c, cur);
    // T must still be the transmittance in front of this step here; its own opacity only dims what
    // comes later.
    L += c * T;
    if (word & Illum::ElementBit(Illum::kAccCustom)) {
        // The depth is written and normalised in the same component.
        illum.elements[Illum::kAccCustom].r = shader.volumeZDepth ? float(cur.ray.tMin) * cur.opacity.g : 0.0f;
    }
    for (int k = 0; k < Illum::kElements; ++k)
        if (word & Illum::ElementBit(k))
            accum[k] += illum.elements[k] * T;
    T *= cur.opacity.WhiteComplement();
    illum.transmittance = T;
    // The largest channel decides, so a volume that still passes one colour goes on. Clearing T
    // makes alpha exactly 1 and removes the background.
    if (MaxOf3(T) < shader.stopTransparency) {
        T = Black();
        return true;
    }
    return false;
}

// Advances the nearest active record one step at a time until all have passed limit, the start of
// the next pending record. Each round composites the step taken earlier, by Activate or the
// previous round, before taking a new one.
void ColourPath::MarchUpTo(double limit)
{
    int iterations = 0;
    for (; n > 0 && iterations < kLoopLimit; ++iterations) {
        ++illum.seed;
        const int i = Nearest();
        RayData& cur = *active[i];
        if (cur.ray.tMin > limit)
            return;
        if ((cur.opacity.Sum() > 0.0f || cur.color.Sum() > 0.0f) && Composite(cur)) {
            opaque = true;
            return;
        }
        // Checked after compositing, so a step that also ends its record still counts. The last
        // record fills the gap, as Nearest does not rely on order.
        if (cur.Has(RayData::kEndReached) || cur.ray.tMin >= cur.ray.tMax) {
            active[i] = active[--n];
            continue;
        }
        illum.SetShader(cur.shader);
        if (!cur.shader->MarchShade(cur, &illum, time, 0))
            cur.color = cur.opacity = Black();
    }
    if (iterations >= kLoopLimit)
        LogPrintf("#::Shade - color cycle! pt:%f %f \n", illum.imagePos[0], illum.imagePos[1]);
}

void ColourPath::Activate(RayData& rd)
{
    active[n++] = &rd;
    illum.SetShader(rd.shader);
    if (!rd.shader->MarchShade(rd, &illum, time, 1))
        rd.ClearColors();
}

void ColourPath::Run(Color& colour, Color& alpha)
{
    RayData* pending = list.head;
    for (;;) {
        // Everything active is brought up to the next start before that record joins; with none
        // pending, the furthest end is the limit.
        MarchUpTo(pending ? pending->ray.tMin : list.furthestEnd);
        if (opaque || !pending)
            break;
        Activate(*pending);
        pending = pending->next;
    }
    alpha = T.WhiteComplement();
    // The incoming colour is the background: 0.8 behind T = 0.25 with L = 0.3 gives 0.5.
    colour = colour * T + L;
    if ((word & Illum::kNormalizeDepth) && alpha.g != 0.0f)
        accum[13].r /= alpha.g;
    if (word & 0x3FFF0u)
        std::copy(accum, accum + Illum::kElements, illum.elements);
}

// Marches a record to its end; false when the step budget ran out. A step
// past the end that returns 0 ends the record too, so geometry-mode shaders
// (which never set the end flag) cannot loop for ever.
template <class OnStep>
bool MarchRecord(RayData& rd, Illum* illum, float time, OnStep onStep)
{
    // Stays 1 until a step succeeds, so a shader that returns 0 at first is asked again for a
    // first step.
    int first = 1;
    for (int i = 0; i < kLoopLimit; ++i) {
        if (rd.Has(RayData::kEndReached))
            return true;
        if (illum)
            illum->SetShader(rd.shader);
        if (rd.shader->MarchShade(rd, illum, time, first)) {
            first = 0;
            if (onStep(rd))
                return true;
        } else if (rd.ray.tMin >= rd.ray.tMax) {
            return true;
        }
    }
    if (illum)
        LogPrintf("#::Shade - alpha cycle! pt:%f %f t:%f\n", illum->imagePos[0], illum->imagePos[1], rd.ray.tMin);
    else
        LogPrintf("#::Shade - alpha cycle! t:%f\n", rd.ray.tMin);
    return false;
}

// Only "analytic+shadows" darkens a shadow by the analytic transmittance:
// in plain "analytic" a volume's shadow on itself stays Beer-Lambert's,
// for the analytic curve's gain at small depths would lift a back-lit
// sample to a front-lit one's brightness. Smoke that scatters no light has
// nothing to pass on through itself: its shadow is Beer-Lambert's in every
// mode, whatever its colour table holds.
bool IsAnalytic(const VolumeShader& shader)
{
    return shader.noScatter == 3 && shader.Has(VolumeShader::diffuseOn);
}

void TransmittancePath(ShadeIntervals& list, Illum* illum, float time, Color& alpha)
{
    if (illum)
        illum->requests |= Illum::kTransmittanceOnly;
    Color depth = Black();
    Color weighted = Black();
    Color T = White();
    for (RayData* rd = list.head; rd; rd = rd->next) {
        VolumeShader& shader = *rd->shader;
        bool opaque = false;
        rd->flags |= RayData::kMarchedWhole;
        if (IsAnalytic(shader)) {
            // The stop threshold is converted to an optical depth once, so each step needs only a
            // comparison of sums.
            const Color limit = AnalyticDepth(shader.stopTransparency, shader.diffuseAverage, list.selfFlag);
            Color a = Black();
            MarchRecord(*rd, illum, time, [&](const RayData& r) {
                // Opacity is summed as optical depth here, not multiplied as in the other branch.
                a += r.opacity;
                opaque = MinOf3(a - limit) > 0.0f;
                return opaque;
            });
            depth += a;
            // Weights albedo by depth: depth 1 at 0.9 and depth 3 at 0.5 give 2.4 / 4 = 0.6 for
            // the joint curve.
            weighted += shader.diffuseAverage * a;
        } else {
            Color R = White();
            MarchRecord(*rd, illum, time, [&](const RayData& r) {
                R *= r.opacity.WhiteComplement();
                opaque = MaxOf3(R) < shader.stopTransparency;
                return opaque;
            });
            T *= R;
        }
        // The threshold applies to one record at a time; two records passing 0.1 each under a
        // threshold of 0.05 are both marched and give alpha 0.99.
        if (opaque) {
            alpha = White();
            return;
        }
    }
    Color Ta = White();
    if (MaxOf3(depth) > 0.0f)
        Ta = AnalyticTransmittance(depth, DivideOrZero(weighted, depth), list.selfFlag);
    alpha = (Ta * T).WhiteComplement();
}

}  // namespace

int Shade(const Vector& start, const Vector& end, Color* colour, Color& alpha, Illum* illum, float time,
          VolumeShader* const* shaders, int count)
{
    // Set first so that a segment without volumes returns alpha 0.
    alpha = Black();
    if (colour && !illum) {
        LogPrintf("Shade: a colour query needs an illuminator\n");
        return -1;
    }
    // Declared before the list, so the records outlive the pointers to them.
    RayDataStack stack;
    ShadeIntervals list(illum, colour != nullptr, stack);
    if (list.Collect(shaders, count, start, end, time))
        return 0;
    if (!colour) {
        TransmittancePath(list, illum, time, alpha);
        return 1;
    }
    ColourPath path(list, *illum, time);
    path.Run(*colour, alpha);
    return list.count;
}
