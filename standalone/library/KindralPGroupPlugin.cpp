/*
 * Serves one named particle group of a simulator's frame as arrays of positions, velocities,
 * sizes, ids and ages. frameBegin has to run first, since it finds the simulator interface through
 * which all queries read. Each query goes through WithGroup, which locks the frame, finds the
 * group and hands the query two Access views that differ only in their matrix. Access drops
 * particles past their lifespan and converts the rest, and its Deliver writes them from index 1
 * on, behind a placeholder at index 0. Because every pass repeats the same filter, one index means
 * the same particle in all arrays of a time.
 */
#include "standalone/library/KindralPGroupPlugin.h"

#include <climits>
#include <cstring>

#include "foundation/ProgressCallback.h"
#include "foundation/Random.h"
#include "foundation/cache/GridChannel.h"
#include "foundation/cache/KindralFrameData.h"
#include "foundation/cache/ParticleChannel.h"
#include "platform/glimra/sdk/GlimraRenderer.h"
#include "render/bridge/GlimraBridge.h"

using GlimraUtils::FloatArray;
using GlimraUtils::IntArray;
using GlimraUtils::Transform;
using GlimraUtils::Vector;
using GlimraUtils::VectorArray;

namespace Kindral {

namespace {

constexpr int kLevelFailure = GlimraUtils::ProgressCallback::kLevelWarning;
// The lifespan filter is on above this.
constexpr float kLeastLifespan = 1e-6f;
// Velocities per second become velocities per 1/30 s of the frame's play.
constexpr float kVelocityFrames = 30.0f;

// A uniform value in [a, b], both ends included, after one step of state.
float LcgRandomRange(uint32_t& state, float a, float b) { return float(a + (b - a) * RandomUniform(state)); }

}  // namespace

// One pass over a group: the lifespan filter, the chosen matrix and the
// frame's scales.
class KindralPGroupPlugin::Access {
public:
    // The group is held by reference, so an Access is valid only while WithGroup holds the frame
    // lock. The matrix is a copy.
    Access(IFluidCore::VisualData::PGroup& group, const Transform& matrix, float sizeScale, float velocityScale,
           bool filter, int32_t seed, float lifespan, float randomness)
        : group(group), matrix(matrix), sizeScale(sizeScale), velocityScale(velocityScale), filter(filter),
          seed(seed), lifespan(lifespan), randomness(randomness)
    {
    }

    // A negative count reads as an empty group, so loops and array sizes never see it.
    int32_t Count() const { return group.GetCount() < 0 ? 0 : group.GetCount(); }

    // Calls visit(i) for each surviving particle in order; every pass
    // seeds the generator afresh, so all passes keep the same particles.
    template <typename Visit>
    int32_t Each(Visit&& visit) const
    {
        uint32_t state = 0;
        SeedFromIndex(state, uint32_t(seed));
        const int32_t n = Count();
        int32_t kept = 0;
        for (int32_t i = 0; i < n; ++i) {
            if (filter) {
                float limit = lifespan;
                // The limit is drawn before the age is tested, one draw per particle, so the limit
                // of particle i depends only on the seed and i, not on which particles were
                // dropped before it. A lifespan of 2 with a randomness of 1 gives limits from 1.5
                // to 2.5.
                if (randomness > 0.0f)
                    limit += LcgRandomRange(state, -0.5f * randomness, 0.5f * randomness);
                // An age equal to the limit is already too old.
                if (Age(i) >= limit)
                    continue;
            }
            visit(i);
            ++kept;
        }
        return kept;
    }

    Vector Position(int32_t i) const
    {
        float p[3] = {0, 0, 0};
        // A particle without a readable position lands on the origin of the target space: the zero
        // is returned as it is, not moved by the matrix.
        if (!group.HasChannel(ParticleChannel::kPosition) || group.GetChannelValue(i, ParticleChannel::kPosition, p) == 0)
            return Vector(0, 0, 0);
        return matrix.PointTransform(Vector(p[0], p[1], p[2]));
    }
    Vector Velocity(int32_t i) const
    {
        float v[3] = {0, 0, 0};
        if (group.GetChannelValue(i, ParticleChannel::kVelocity, v) == 0)
            return Vector(0, 0, 0);
        // A velocity is a direction, so it goes through the vector transform and not the point
        // transform that Position uses.
        return matrix.VectorTransform(Vector(v[0], v[1], v[2])) * velocityScale;
    }
    float Size(int32_t i) const
    {
        // 0.1 stands in for a missing size channel and is scaled like a stored size.
        float s = 0.1f;
        if (group.HasChannel(ParticleChannel::kSize))
            group.GetChannelValue(i, ParticleChannel::kSize, &s);
        return s * sizeScale;
    }
    float Age(int32_t i) const
    {
        float a = 0.0f;
        if (group.HasChannel(ParticleChannel::kAge))
            group.GetChannelValue(i, ParticleChannel::kAge, &a);
        return a;
    }
    int32_t Id(int32_t i) const
    {
        int64_t id = 0;
        if (group.HasChannel(ParticleChannel::kId))
            group.GetChannelValue(i, ParticleChannel::kId, &id);
        // Renderer ids have 32 bits, so only the low half of the 64-bit id is kept: 4294967297
        // becomes 1. Ids that differ only in the high half become equal.
        return int32_t(uint32_t(uint64_t(id)));
    }
    bool HasVelocities() const { return group.HasChannel(ParticleChannel::kVelocity); }
    bool HasSizes() const { return group.HasChannel(ParticleChannel::kSize); }
    bool HasIds() const { return group.HasChannel(ParticleChannel::kId); }
    bool HasParticles() const { return Count() > 0; }

    // Fills out with the placeholder and value(i) of every survivor.
    template <typename T, typename Value>
    void Deliver(GlimraUtils::SharedArray<T>& out, const T& zero, Value&& value) const
    {
        // The first pass only counts, so that the array can be created at its final size. The
        // second pass must keep exactly as many particles, or it would write past the end; the
        // fresh seeding in Each ensures that.
        const int32_t kept = Each([](int32_t) {});
        out.Create(kept + 1);
        out.elements[0] = zero;
        int32_t k = 1;
        Each([&](int32_t i) { out.elements[k++] = value(i); });
    }

    IFluidCore::VisualData::PGroup& group;
    Transform matrix;
    float sizeScale, velocityScale;
    bool filter;
    int32_t seed;
    float lifespan, randomness;
};

KindralPGroupPlugin::KindralPGroupPlugin(KindralPluginDesc* descriptor) : KindralPlugin(descriptor)
{
    parameters.Bind("pgroup", &groupName);
    parameters.Bind("lifespan_mode", &lifespanMode);
    parameters.Bind("lifespan_seed", &lifespanSeed);
    parameters.Bind("lifespan", &lifespan);
    parameters.Bind("lifespan_random", &lifespanRandom);
}

PluginInterface* KindralPGroupPlugin::getInterface(GlimraUtils::InterfaceId id)
{
    if (id == GlimraUtils::InterfaceIds::kPerParticleDataSource)
        return &sourcePart;
    if (id == GlimraUtils::InterfaceIds::kPerParticleDataSource2)
        return &sourcePart2;
    return KindralPlugin::getInterface(id);
}

void KindralPGroupPlugin::frameBegin(GlimraUtils::GlimraRenderer* r)
{
    KindralPlugin::frameBegin(r);
    renderer = r;
    parameters.Cache(r ? r->FrameTime() : 0.0);
    simulator = parameters.Plugin("kindral_sim", 0.0);
    sim = SimInterfaceOf(simulator);
    if (sim) {
        // Each frame starts in simulator space, so a consumer that wants world space has to ask
        // for it again after frameBegin.
        worldSpace = 0;
        return;
    }
    GlimraUtils::ProgressCallback* progress = r ? r->SequenceProgress() : nullptr;
    if (progress)
        progress->Message(0, kLevelFailure,
                          "[KindralPGroupPlugin] The Kindral simulator plugin do not support KindralSimInterface.\n");
}

template <typename Body>
bool KindralPGroupPlugin::WithGroup(double t, Body&& body)
{
    // A refused lock returns before anything is read, so there is nothing to unlock on this path.
    if (!sim || !sim->lockFrame())
        return false;
    bool found = false;
    KindralFrameData* frame = sim->loadFrameAtTime(t);
    IFluidCore::VisualData::PGroup* group =
        frame && !groupName.empty() ? frame->FindParticleGroup(groupName.ptr()) : nullptr;
    if (group) {
        // A provider without a node (a cache) places nothing: its cells are
        // delivered as they are, sizes unscaled.
        const NodeFrames* frames = sim->getTransforms();
        Transform cellsToSimulator(1), cellsToWorld(1);
        float sizeScale = 1.0f;
        if (frames) {
            cellsToSimulator = frames->transforms[NodeFrames::kCellsToSimulator];
            cellsToWorld = frames->transforms[NodeFrames::kCellsToWorldStart];
            sizeScale = frames->cellScale;
        }
        const CGlimraBridge::Bridge* bridge = sim->getRenderer(0);
        // Without a bridge the scale comes from the frame's own duration: 1/24 s gives 30 / 24 =
        // 1.25.
        const float velocityScale = bridge ? bridge->motionScale : kVelocityFrames * frame->frameDuration;
        // A lifespan of 0 keeps every particle, and so does a group without ages, where there is
        // nothing to compare.
        const bool filter = lifespan > kLeastLifespan && group->HasChannel(ParticleChannel::kAge);
        Access chosen(*group, worldSpace ? cellsToWorld : cellsToSimulator, sizeScale, velocityScale, filter,
                      lifespanSeed, lifespan, lifespanRandom);
        // Both views share the filter settings and the seed, so they keep the same particles and a
        // query may mix them, as Fill does.
        Access world(*group, cellsToWorld, sizeScale, velocityScale, filter, lifespanSeed, lifespan,
                     lifespanRandom);
        // body must copy out what it needs: both views and the group's data are only good until
        // the unlock below.
        body(chosen, world);
        found = true;
    }
    sim->unlockFrame();
    return found;
}

// Counts the placeholder too, so the result matches the length of a delivered array: 5 survivors
// give 6, and none give 1.
int32_t KindralPGroupPlugin::Count(double t)
{
    int32_t kept = 0;
    WithGroup(t, [&](const Access& a, const Access&) { kept = a.Each([](int32_t) {}); });
    return kept + 1;
}

void KindralPGroupPlugin::Positions(VectorArray& out, double t)
{
    // Releasing before the lookup leaves the array empty, without even a placeholder, when there
    // is no group or it has no particles. Velocities, Sizes and Ids do the same.
    out.Release();
    WithGroup(t, [&](const Access& a, const Access&) {
        if (a.HasParticles())
            a.Deliver(out, Vector(0, 0, 0), [&](int32_t i) { return a.Position(i); });
    });
}

void KindralPGroupPlugin::Velocities(VectorArray& out, double t)
{
    out.Release();
    WithGroup(t, [&](const Access& a, const Access&) {
        if (a.HasParticles() && a.HasVelocities())
            a.Deliver(out, Vector(0, 0, 0), [&](int32_t i) { return a.Velocity(i); });
    });
}

void KindralPGroupPlugin::Sizes(FloatArray& out, double t)
{
    out.Release();
    WithGroup(t, [&](const Access& a, const Access&) {
        if (a.HasParticles() && a.HasSizes())
            a.Deliver(out, 0.0f, [&](int32_t i) { return a.Size(i); });
    });
}

void KindralPGroupPlugin::Ids(IntArray& out, double t)
{
    out.Release();
    WithGroup(t, [&](const Access& a, const Access&) {
        if (a.HasParticles() && a.HasIds())
            a.Deliver(out, 0, [&](int32_t i) { return a.Id(i); });
    });
}

// Positions and velocities come from the world view whatever SetWorldSpace chose. Sizes and ids do
// not depend on the matrix, so either view would give the same values. An array whose flag or
// channel is missing stays empty.
void KindralPGroupPlugin::Fill(GlimraUtils::PerParticleData& out, double t, uint32_t flags)
{
    out.positions.Release();
    out.velocities.Release();
    out.sizes.Release();
    out.ids.Release();
    WithGroup(t, [&](const Access& a, const Access& world) {
        if (!a.HasParticles())
            return;
        if (flags & GlimraUtils::ParticleFill::kPositions)
            world.Deliver(out.positions, Vector(0, 0, 0), [&](int32_t i) { return world.Position(i); });
        if ((flags & GlimraUtils::ParticleFill::kVelocities) && a.HasVelocities())
            world.Deliver(out.velocities, Vector(0, 0, 0), [&](int32_t i) { return world.Velocity(i); });
        if ((flags & GlimraUtils::ParticleFill::kSizes) && a.HasSizes())
            a.Deliver(out.sizes, 0.0f, [&](int32_t i) { return a.Size(i); });
        if ((flags & GlimraUtils::ParticleFill::kIds) && a.HasIds())
            a.Deliver(out.ids, 0, [&](int32_t i) { return a.Id(i); });
    });
}

void KindralPGroupPlugin::Ages(GlimraUtils::PerParticleData& out, double t)
{
    WithGroup(t, [&](const Access& a, const Access&) {
        out.ages.Release();
        // There is no test for the age channel here: a group without one delivers a zero for each
        // particle, at the same length as the other arrays.
        if (a.HasParticles())
            a.Deliver(out.ages, 0.0f, [&](int32_t i) { return a.Age(i); });
    });
}

}  // namespace Kindral
