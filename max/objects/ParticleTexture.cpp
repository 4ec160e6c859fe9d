/*
 * Colours a shading point from the particles around it, by blending a sub-map sampled around each
 * particle, by moving the point at which the sub-map is read, or by a Voronoi pattern. Update
 * takes a snapshot of the settings and particles, builds a tree over them and lays the points out
 * in leaf order. EvalColor then works from that snapshot: Voronoi asks the tree for the nearest
 * particles, while Blend walks it with a Collector. The tree, records, leafPoints and firstSlot
 * describe the same particle set and must be rebuilt together.
 */
#include "max/objects/ParticleTexture.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "foundation/Log.h"
#include "max/framework/TextureSampler.h"
#include "max/objects/PFExpander.h"
#include "max/objects/ParticleSystemValidator.h"
#include "max/objects/TextureParamRows.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/ParamMap2.h"

namespace {

using texture_rows::Ranged;
using texture_rows::Row;
using P = ParticleTexture::Param;

ParticleTexture::Descriptor descriptor;
const bool listed = (ReplaceClassDescriptor(6, &descriptor), true);

// Voronoi looks this far for the three nearest particles.
constexpr float kVoronoiReach = 1e17f;
// A neighbour shares the cell while its distance is below this many times
// the nearest one's.
constexpr float kVoronoiBorder = 1.5f;
// Weight sums up to this size count as zero, which keeps the divisions by them from blowing up.
constexpr float kNoWeight = 1e-30f;

std::vector<ParamDef> Rows()
{
    auto flag = [](P id, const wchar_t* name, int value) { return Row(id, name, TYPE_BOOL, PB2Value::Int(value)); };
    ParamDef system = Row(P::systemParam, L"system", TYPE_INODE, PB2Value());
    system.accessor = &PFExpander::mode0;
    system.validator = &ParticleSystemValidator::instance;
    system.ui = {-1, ControlType::PickNodeButton, 0, {1102}, L"Source particle systems"};
    ParamDef sourceTable = Row(P::sources, L"sources", TYPE_INODE_TAB, PB2Value(), P_VARIABLE_SIZE);
    ParamDef blendingRow = Row(P::blendingParam, L"blending", TYPE_INT, PB2Value::Int(ParticleTexture::kProportional));
    // Paired by position with the item texts below.
    blendingRow.values = {ParticleTexture::kEqual, ParticleTexture::kProportional, ParticleTexture::kBiggest,
                          ParticleTexture::kVoronoi};
    blendingRow.ui.text = L"Blending method";
    blendingRow.ui.itemTexts = {L"Equal", L"Proportional", L"Biggest", L"Voronoi"};
    return {
        Row(P::mapParam, L"map", TYPE_TEXMAP, PB2Value()),
        sourceTable,
        system,
        flag(P::mapTime, L"map_time", 0),
        Ranged(Row(P::radius, L"radius", TYPE_WORLD, PB2Value::Float(1.0f), P_ANIMATABLE), 0, 10000),
        flag(P::radiusTime, L"radius_time", 0),
        flag(P::radScale, L"radscale", 1),
        Ranged(Row(P::amplitude, L"amplitude", TYPE_FLOAT, PB2Value::Float(1.0f), P_ANIMATABLE), 0, 10000),
        flag(P::amplitudeTime, L"amplitude_time", 0),
        flag(P::shiftMode, L"shift_mode", 0),
        Ranged(Row(P::shift, L"shift", TYPE_FLOAT, PB2Value::Float(100.0f), P_ANIMATABLE), -100, 100),
        flag(P::shiftTime, L"shift_time", 0),
        blendingRow,
        flag(P::blendAlpha, L"blend_alpha", 0),
    };
}

const ParamBlockDesc2 block(1, L"ParticleTexturePB", 0, &descriptor, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, {{0, 127, 101}},
                            Rows());

float SquaredLength(const Point3& v)
{
    return v % v;
}

}  // namespace

ParticleTexture::Descriptor::Descriptor()
    : ComponentDescriptor(Identity{true, L"Kindralis Particle Texture", L"KindralParticleTexture", TEXMAP_CLASS_ID,
                                   ParticleTexture::kClassID},
                          nullptr)
{
}

// Overridden, with no factory given to the base, so that the loading flag reaches the constructor.
// Returns null when memory runs out.
void* ParticleTexture::Descriptor::Create(int loading)
{
    return static_cast<Animatable*>(new (std::nothrow) ParticleTexture(loading != 0));
}

ParticleTexture::ParticleTexture(bool loading) : BaseTexture(loading), tree(std::make_unique<KDTree>(*this))
{
    (void)listed;
    descriptor.MakeAutoParamBlocks(this);
    // Shading points are compared directly with the particles' positions, so the generator is set
    // to world coordinates.
    if (xyzGen)
        xyzGen->SetCoordSystem(XYZ_WORLD);
}

// The tree goes before the records it reads, then the base.
ParticleTexture::~ParticleTexture()
{
    tree.reset();
}

ClassDesc2* ParticleTexture::GetDescriptor()
{
    return &descriptor;
}

// Only a change of the map parameter redraws an open rollout; other messages are accepted without
// action.
RefResult ParticleTexture::NotifyRefChanged(const Interval&, ReferenceTarget* target, int message)
{
    if (message == REFMSG_CHANGE && target == pblock && pblock->LastNotifyParamID() == mapParam)
        if (IParamMap2* open = descriptor.GetParamMap(&block))
            open->Invalidate();
    return REF_SUCCEED;
}

void ParticleTexture::Update(TimeValue t, Interval& valid)
{
    // Set ahead of the early return, so the caller gets an interval even when no system is chosen.
    valid = ValidityAt(t);
    // The tree is emptied before the records it reads through GetItemPoint. firstSlot points into
    // the tree's items, so it cannot outlive them either.
    tree->Clear();
    records.clear();
    leafPoints.clear();
    firstSlot = nullptr;
    largestRadius = 0;
    updateTime = t;
    INode* system = pblock->GetINode(systemParam, 0);
    if (!system)
        return;
    // Must come before GatherParticles, which tests these flags for every record.
    ReadFlags();
    subMap = pblock->GetTexmap(mapParam, 0);
    if (subMap)
        subMap->Update(t, valid);
    GatherParticles(system, t);
    tree->Build(int(records.size()), false, true, true);
    // Reads the finished leaves, so it has to follow Build.
    ArrangeLeafPoints();
    valid = ValidityAt(t);
}

// Packs the switches into bits that Has can test cheaply during shading. The flags start from
// zero, so a switch turned off since the last update is dropped.
void ParticleTexture::ReadFlags()
{
    blending = pblock->GetInt(blendingParam, 0);
    const std::pair<ParamID, Flag> switches[] = {
        {blendAlpha, kBlendAlphaBit},       {mapTime, kMapTimeBit},     {radiusTime, kRadiusTimeBit},
        {amplitudeTime, kAmplitudeTimeBit}, {shiftTime, kShiftTimeBit}, {shiftMode, kShiftModeBit},
        {radScale, kRadScaleBit},
    };
    flags = 0;
    for (const auto& [id, bit] : switches)
        if (pblock->GetInt(id, 0))
            flags |= bit;
}

void ParticleTexture::GatherParticles(INode* system, TimeValue t)
{
    // The parameter is a percentage: 25 becomes a factor of 0.25.
    const float shift0 = pblock->GetFloat(shift, t) / 100.0f;
    const float amplitude0 = pblock->GetFloat(amplitude, t);
    const float radius0 = pblock->GetFloat(radius, t);
    ParticleObject* particles = nullptr;
    std::vector<int> indices;
    const int n = PFExpander::GetParticleSource(system, particles, t, indices);
    if (!particles || n <= 0)
        return;
    try {
        records.resize(size_t(n));
    } catch (const std::bad_alloc&) {
        // The failed resize leaves the records empty, and EvalColor then returns plain black.
        LogPrintf("KindralisParticleTexture: no memory for %d particles\n", n);
        return;
    }
    for (int i = 0; i < n; ++i) {
        // An empty index list means that the particles are numbered straight through from 0.
        const int p = indices.empty() ? i : indices[size_t(i)];
        Record& r = records[size_t(i)];
        r.position = particles->ParticlePosition(t, p);
        r.age = particles->ParticleAge(t, p);
        // With a time switch on, the animated value is read at the particle's own age, so each
        // particle runs through the curve from its birth. Otherwise all share the value read once
        // at t.
        r.shift = Has(kShiftTimeBit) ? pblock->GetFloat(shift, r.age) / 100.0f : shift0;
        r.amplitude = Has(kAmplitudeTimeBit) ? pblock->GetFloat(amplitude, r.age) : amplitude0;
        r.radius = Has(kRadiusTimeBit) ? pblock->GetFloat(radius, r.age) : radius0;
        // Blend searches with this one radius, so it must cover the largest particle or some would
        // be missed.
        largestRadius = std::max(largestRadius, r.radius);
    }
}

namespace {

// The leaves with items under node.
void CollectLeaves(const iKDTree::KDNode& node, std::vector<const iKDTree::KDNode*>& leaves)
{
    if (!node.IsLeaf()) {
        CollectLeaves(*node.Child(0), leaves);
        CollectLeaves(*node.Child(1), leaves);
    } else if (node.count > 0) {
        leaves.push_back(&node);
    }
}

}  // namespace

// Copies the positions into the order of the tree's item array, so that Gather can scan a leaf's
// points in one run of memory. This relies on the leaves being slices of a single array: if a leaf
// of 3 items starts 12 places after firstSlot, its points go to slots 12 to 14.
void ParticleTexture::ArrangeLeafPoints()
{
    std::vector<const iKDTree::KDNode*> leaves;
    CollectLeaves(tree->Root(), leaves);
    if (leaves.empty())
        return;
    const auto byItems = [](const iKDTree::KDNode* a, const iKDTree::KDNode* b) { return a->items < b->items; };
    firstSlot = (*std::min_element(leaves.begin(), leaves.end(), byItems))->items;
    leafPoints.resize(records.size());
    for (const iKDTree::KDNode* leaf : leaves)
        for (int i = 0; i < leaf->count; ++i)
            leafPoints[size_t(leaf->items - firstSlot + i)] = tree->KDTree::GetItemPoint(leaf->items[i]);
}

// With no particles the result is opaque black. Voronoi is handled first and so ignores the shift
// mode.
AColor ParticleTexture::EvalColor(ShadeContext& context)
{
    if (records.empty())
        return AColor(0, 0, 0, 1);
    const Point3 p = ShadingCoordinates(context);
    if (blending == kVoronoi)
        return Voronoi(p);
    return Blend(context, p);
}

AColor ParticleTexture::Voronoi(const Point3& p) const
{
    AColor result(0, 0, 0, 1);
    if (!subMap)
        return result;
    iKDTree::NearestItem nearest[3];
    const int found = tree->FindNearest(GlimraUtils::Vector(p.x, p.y, p.z), nearest, 3, kVoronoiReach, nullptr);
    if (found <= 0)
        return result;
    float distance[3];
    // The border test works on ratios of real distances, not of squared ones.
    for (int i = 0; i < found; ++i)
        distance[i] = std::sqrt(nearest[i].distanceSquared);
    // An exchange sort that swaps only on a strictly smaller distance keeps
    // equally near particles in the order the tree gave them.
    for (int i = 0; i < found; ++i)
        for (int j = i + 1; j < found; ++j)
            if (distance[j] < distance[i]) {
                std::swap(distance[i], distance[j]);
                std::swap(nearest[i], nearest[j]);
            }
    float weight[3] = {1, 0, 0};
    float sum = 1;
    for (int i = 1; i < found; ++i)
        if (distance[i] < kVoronoiBorder * distance[0]) {
            // Falls from 1 at equal distance to 0 at the border. Distances of 2 and 2.5 have the
            // ratio 1.25, giving (1.5 - 1.25) / 0.5 = 0.5; after division by the sum 1.5 the
            // shares are 2/3 and 1/3.
            weight[i] = (kVoronoiBorder - distance[i] / distance[0]) / (kVoronoiBorder - 1);
            sum += weight[i];
        }
    // The distances are sorted, so the weights never rise along the list and the first negligible
    // one ends the loop.
    for (int i = 0; i < found && weight[i] / sum >= 1e-6f; ++i) {
        const float w = weight[i] / sum;
        const AColor c = SampleAt(records[size_t(nearest[i].index)], p);
        result = AColor(result.r + w * c.r, result.g + w * c.g, result.b + w * c.b, result.a + w * c.a);
    }
    return result;
}

AColor ParticleTexture::Blend(ShadeContext& context, const Point3& p) const
{
    Collector collector(*this, p);
    collector.Gather(tree->Root(), GlimraUtils::Vector(p.x, p.y, p.z), largestRadius);
    AColor c = collector.colour;
    // In shift mode the collected colour is really a displacement, and Shifted divides it by the
    // weights itself.
    if (Has(kShiftModeBit))
        return Shifted(context, p, c, collector.weightSum);
    // Only the proportional mode is an average; the equal and biggest modes use their totals as
    // they are.
    if (blending == kProportional && collector.weightSum > kNoWeight) {
        const float s = 1.0f / collector.weightSum;
        c = AColor(c.r * s, c.g * s, c.b * s, c.a * s);
    }
    // The collector gathers transparency in a, so it is inverted to give alpha. Without the switch
    // the result is opaque.
    c.a = Has(kBlendAlphaBit) ? 1.0f - c.a : 1.0f;
    return c;
}

// Averages the collected displacement and reads the sub-map at the moved point. Take a point at x
// = 10, one particle at x = 8, a falloff of 0.5, a shift of 1 and equal blending: the displacement
// is 1, so the map is read at x = 9. A negative shift moves the point away from the particle.
AColor ParticleTexture::Shifted(ShadeContext& context, const Point3& p, const AColor& sum, float weightSum) const
{
    if (!subMap)
        return AColor(0, 0, 0, 0);
    const float s = weightSum > kNoWeight ? 1.0f / weightSum : 1.0f;
    const Point3 moved = p - Point3(sum.r * s, sum.g * s, sum.b * s);
    TextureSampler sampler;
    sampler.inner = &context;
    // Declared outside the if because the sampler keeps its address until the map has been
    // evaluated.
    Matrix3 fromWorld;
    if (INode* node = context.Node()) {
        fromWorld = Inverse(node->GetObjectTM(updateTime));
        sampler.objectTransform = &fromWorld;
    }
    sampler.SetPoint(moved, moved, updateTime);
    return subMap->EvalColor(sampler);
}

// Evaluates the sub-map in a space centred on the particle, so each one carries its own copy of
// the pattern. With the map time switch on, it is read at the particle's age. Callers must check
// subMap first, as it is used here unchecked.
AColor ParticleTexture::SampleAt(const Record& record, const Point3& p) const
{
    Matrix3 toParticle;
    toParticle.SetTrans(record.position * -1.0f);
    TextureSampler sampler;
    sampler.objectTransform = &toParticle;
    sampler.SetPoint(p - record.position, p, Has(kMapTimeBit) ? record.age : updateTime);
    return subMap->EvalColor(sampler);
}

// The box is a single point and leaves out the particle's radius, which is why Gather has to widen
// its search by the largest one.
void ParticleTexture::KDTree::GetItemBox(int index, BBox& box) const
{
    const GlimraUtils::Vector p = GetItemPoint(index);
    box = BBox(p, p);
}

GlimraUtils::Vector ParticleTexture::KDTree::GetItemPoint(int index) const
{
    const Point3& p = map.records[size_t(index)].position;
    return GlimraUtils::Vector(p.x, p.y, p.z);
}

// Takes the squared distance s and fades smoothly from 1 at the centre to 0 at the particle's
// radius. For radius 2 and distance 1, q = 0.25 and f = 0.75 * 0.75 = 0.5625.
inline void ParticleTexture::Collector::Visit(int index, float s)
{
    const Record& record = map.records[size_t(index)];
    const float q = s / (record.radius * record.radius);
    // The negated form also rejects a NaN, which 0 / 0 gives for a particle of zero radius lying
    // exactly on the point.
    if (!(q <= 1.0f))
        return;
    const float f = (1.0f - q) * (1.0f - q);
    if (map.Has(kShiftModeBit))
        Shift(record, f);
    else
        Blend(record, f);
}

inline void ParticleTexture::Collector::Blend(const Record& record, float f)
{
    const float k = record.amplitude * f;
    // Without a sub-map each particle counts as opaque white, leaving just the falloff and
    // amplitude.
    const AColor c = map.subMap ? map.SampleAt(record, point) : AColor(1, 1, 1, 1);
    switch (map.blending) {
    case kEqual:
        colour = AColor(colour.r + c.r * k, colour.g + c.g * k, colour.b + c.b * k, colour.a * (1 - c.a * f));
        break;
    case kProportional:
        // One f is the particle's weight, the other its fading. White with f = 0.5 and amplitude 1
        // adds 0.25, and dividing by the weight sum 0.5 in the caller gives 0.5.
        colour = AColor(colour.r + c.r * f * k, colour.g + c.g * f * k, colour.b + c.b * f * k,
                        colour.a + (1 - c.a * f) * f);
        weightSum += f;
        break;
    case kBiggest:
        // The maximum is taken per component, so red and blue may come from different particles.
        colour = AColor(std::max(colour.r, c.r * k), std::max(colour.g, c.g * k), std::max(colour.b, c.b * k),
                        std::min(colour.a, 1 - c.a * f));
        break;
    default: break;
    }
}

// Adds up displacements in the colour's r, g and b. With f and shift both 1 the displacement is
// the full offset from the particle, which would bring the point onto its centre.
inline void ParticleTexture::Collector::Shift(const Record& record, float f)
{
    const Point3 v = (point - record.position) * (f * record.shift);
    switch (map.blending) {
    case kEqual:
        colour = AColor(colour.r + v.x, colour.g + v.y, colour.b + v.z, colour.a);
        // Counts the particles, so that Shifted forms a plain average.
        weightSum += 1;
        break;
    case kProportional:
        colour = AColor(colour.r + v.x * f, colour.g + v.y * f, colour.b + v.z * f, colour.a);
        weightSum += f;
        break;
    case kBiggest:
        // Keeps only the longest displacement, compared by squared length; the weight of 1 then
        // makes Shifted use it undivided.
        if (SquaredLength(v) > SquaredLength(Point3(colour.r, colour.g, colour.b))) {
            colour = AColor(v.x, v.y, v.z, 0);
            weightSum = 1;
        }
        break;
    default: break;
    }
}

// Walks the tree for the particles within r of c and visits each one found. Subtrees are skipped
// when their box misses the cube of half-width r around c.
void ParticleTexture::Collector::Gather(const iKDTree::KDNode& node, const GlimraUtils::Vector& c, float r)
{
    const BBox& box = node.box;
    if (box.min.x > c.x + r || c.x - r > box.max.x || box.min.y > c.y + r || c.y - r > box.max.y ||
        box.min.z > c.z + r || c.z - r > box.max.z)
        return;
    if (node.IsLeaf()) {
        const float r2 = r * r;
        const GlimraUtils::Vector* points = map.leafPoints.data() + (node.items - map.firstSlot);
        for (int i = 0; i < node.count; ++i) {
            const float d2 = (points[i] - c).LengthSquared();
            // A first filter with the shared search radius; Visit then tests against the
            // particle's own radius.
            if (r2 > d2)
                Visit(node.items[i], d2);
        }
        return;
    }
    const iKDTree::KDNode& first = *node.Child(0);
    const iKDTree::KDNode& second = *node.Child(1);
    // An axis of 3 names no coordinate to split on, so both children are searched.
    if (node.axis == 3) {
        Gather(first, c, r);
        Gather(second, c, r);
        return;
    }
    const float ca = c[node.axis];
    // The side holding c is searched first, the other only if the reach crosses the split. With
    // the split at 5, c at 6 and r = 2, the reach goes down to 4, so both are searched; with r =
    // 0.5 only the second is.
    if (ca > node.split) {
        Gather(second, c, r);
        if (node.split > ca - r)
            Gather(first, c, r);
    } else {
        Gather(first, c, r);
        if (node.split <= ca + r)
            Gather(second, c, r);
    }
}
