// The foam's particle collection: every pool job filters and sizes its
// contiguous range of the source into buffers of its own; once all have
// collected, each copies its buffers to where the ranges before it end, so
// that the records follow the source whatever the thread count or timing,
// and no job waits for another to copy.

#include <algorithm>
#include <cmath>

#include "foundation/Log.h"
#include "foundation/Random.h"
#include "foundation/cache/GridChannel.h"
#include "foundation/cache/KindralFrameData.h"
#include "max/framework/ProgressWindow.h"
#include "max/framework/TextureSampler.h"
#include "max/objects/Foam.h"
#include "max/objects/PFExpander.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/ParticleObject.h"
#include "platform/maxsdk/sdk/Texmap.h"
#include "ui/framework/KindralProgressWnd.h"

using foam::RenderMode;
using GlimraUtils::Vector;

namespace {

constexpr float kLeastSize = 1e-18f;
constexpr float kLeastVariation = 1e-6f;
constexpr float kFogBoxGrowth = 1.1f;
constexpr int kProgressBatch = 1024;
enum Pass : int32_t { kCollectPass = 0, kCopyPass = 1 };
// The seeds of a particle's two random streams: the point jitter and the
// size and pressure draws.
constexpr uint32_t kJitterSeed = 123, kSizeSeed = 345045;

// a + (b - a) u with u uniform in [0, 1] after one step of state.
float LcgRandomRange(uint32_t& state, float a, float b) { return float(a + (b - a) * RandomUniform(state)); }

Vector ToVector(const Point3& p) { return Vector(p.x, p.y, p.z); }

IParticleObjectExt* ExtendedInterfaceOf(ParticleObject* source)
{
    if (auto* proxy = dynamic_cast<PFExpander::PRTex2POject*>(source))
        return proxy->particles;
    auto* object = dynamic_cast<Object*>(source);
    return object ? static_cast<IParticleObjectExt*>(object->GetInterface(PARTICLEOBJECTEXT_INTERFACE)) : nullptr;
}

// Where the ranges so far end, moved past part; returns where part goes.
template <class T>
int PlaceAfter(int& end, const iArray<T>& part)
{
    const int at = end;
    end += part.Count();
    return at;
}

template <class T>
void CopyTo(iArray<T>& whole, int at, const iArray<T>& part)
{
    for (int i = 0; i < part.Count(); ++i)
        whole[at + i] = part[i];
}

}  // namespace

// One job's share of the frame.
struct Foam::Collected {
    iArray<int32_t> fogIndices{0, 4};
    iArray<PointPRT> points{0, 4};
    iArray<PRT> particles{0, 4};
    iArray<Vector> velocities{0, 4};
    BBox box;
    Collected() { box.Init(); }
};

// A pool job with its share and the place of each of its arrays in the
// foam's.
struct Foam::CollectingJob final : MTJobs::Job {
    Collected local;
    int fogAt = 0, pointAt = 0, particleAt = 0, velocityAt = 0;
};

MTJobs::Job* Foam::NewJob() { return new CollectingJob; }

bool Foam::Collect(int count)
{
    KindralProgressWnd* window = GetProgressWnd();
    if (window) {
        window->Begin();
        window->SetText("KVQFoam - collect part");
        window->SetTotal(count);
    }
    SetFlag(VolumeShader::liquid, settings.liquid && InVolumeMode());
    if (settings.liquid)
        frame_.liquid.shader->GetTransform(0.0f, frame_.liquidTransform, 0);
    frame_.extended = ExtendedInterfaceOf(frame_.source);
    pointVelocities.SetCount(0);
    LogPrintf("#particles to collect:%d\n", count);
    Start(poolThreads);
    Split(count);
    collectionAborted_ = false;
    MTJobs::Run(kCollectPass, window);
    const bool aborted = collectionAborted_ || (window && window->GetAbort());
    // An aborted collection copies nothing; the copy pass frees the shares.
    if (!aborted)
        PlaceRanges();
    collectionAborted_ = aborted;
    MTJobs::Run(kCopyPass, nullptr);
    if (window)
        window->End();
    return !aborted;
}

void Foam::Run(Job& job)
{
    auto& own = static_cast<CollectingJob&>(job);
    if (job.pass == kCollectPass)
        CollectRange(own);
    else if (job.pass == kCopyPass)
        CopyRange(own);
}

void Foam::CollectRange(CollectingJob& job)
{
    Collected& local = job.local;
    for (int i = 0; i < job.count; ++i) {
        // The shared counter takes whole batches: one add per particle
        // from every thread would cost more than the particles.
        if (i % kProgressBatch == 0)
            progress.fetch_add(std::min(kProgressBatch, job.count - i), std::memory_order_relaxed);
        if (job.abort || collectionAborted_) {
            collectionAborted_ = true;
            return;
        }
        const int at = job.first + i;
        const int p = frame_.indices.empty() ? at : frame_.indices[size_t(at)];
        if (frame_.living(p))
            CollectParticle(p, local);
    }
}

void Foam::CollectParticle(int p, Collected& out) const
{
    ParticleObject& source = *frame_.source;
    const TimeValue t = frame_.time;
    // Both streams start from the particle, so its draws never depend on
    // the job that collects it.
    const uint32_t q = frame_.extended ? uint32_t(frame_.extended->GetParticleBornIndex(p)) : uint32_t(p);
    uint32_t jitter = 0, draws = 0;
    SeedFromIndex(jitter, q + kJitterSeed);
    SeedFromIndex(draws, q + kSizeSeed);

    Vector position = ToVector(source.ParticlePosition(t, p));
    if (!std::isfinite(position.x + position.y + position.z))
        return;
    const bool keepAbove = settings.Has(foam::kAboveWaterOnly);
    const bool water = keepAbove || settings.Has(foam::kUnderWaterOnly);
    float size = source.ParticleSize(t, p);
    if ((frame_.sizeFilter == 1 && !(size > frame_.sizeLimit)) || (frame_.sizeFilter == 2 && !(size <= frame_.sizeLimit)))
        return;
    const LiquidView& liquid = frame_.liquid;
    if (liquid.frame && liquid.shader && (water || liquid.displacement)) {
        const Vector g = frame_.liquidTransform.PointTransform(position);
        const float cell[3] = {g.x, g.y, g.z};
        float sample = 0.0f;
        liquid.frame->SampleTrilinear(cell, GridChannel::kTemperature, 1, &sample);
        if (water && (liquid.shader->surfaceLevel < sample) == keepAbove)
            return;
        if (liquid.displacement) {
            TextureSampler sampler;
            const Point3 at(position.x, position.y, position.z);
            sampler.SetPoint(at, at, t);
            const AColor c = liquid.displacement->EvalColor(sampler);
            const float w = liquid.displacementMultiplier * frame_.fade.Weight(position);
            position += Vector((c.r - 0.5f) * w, (c.g - 0.5f) * w, c.b * w);
        }
    }
    const float m = frame_.sizeByAge ? pblock2->GetFloat(Param::szmul, source.ParticleAge(t, p)) : frame_.sizeMultiplier;
    if (frame_.ignoreSize) {
        size = m;
    } else {
        size *= m;
        if (std::fabs(frame_.sizeVariation) > kLeastVariation) {
            const float v = float(std::pow(RandomUniform(draws), double(frame_.sizeDistribution)));
            size *= (1.0f - v) + (frame_.sizeVariation + 1.0f) * v;
        }
        if (!(size >= kLeastSize))
            return;
    }
    switch (settings.mode) {
    case RenderMode::Fog: {
        const Vector grow(kFogBoxGrowth * size, kFogBoxGrowth * size, kFogBoxGrowth * size);
        out.box.Include(BBox(position - grow, position + grow));
        out.fogIndices.Append(p);
        return;
    }
    case RenderMode::Point:
        return CollectPoints(p, position, size, jitter, out);
    default:
        break;
    }
    PRT record{};
    record.position = position;
    record.radius = size;
    record.motion = ToVector(source.ParticleVelocity(t, p)) * frame_.velocityStep;
    record.radiusSquared = size * size;
    record.weight = size * LcgRandomRange(draws, 1.0f, frame_.pressureVariation + 1.0f);
    record.flag = foam::kParticleFree;
    out.particles.Append(record);
}

void Foam::CollectPoints(int p, const Vector& position, float size, uint32_t& jitter, Collected& out) const
{
    const bool channel = frame_.velocityChannel;
    Vector velocity(0, 0, 0);
    if (frame_.motionBlur || channel)
        velocity = ToVector(frame_.source->ParticleVelocity(frame_.time, p));
    const Vector perFrame = velocity * float(::Interface::GetTicksPerFrame());
    if (frame_.motionBlur) {
        const Vector d = velocity * frame_.velocityStep;
        int samples = int(d.Length() / frame_.motionBlurStep) + 1;
        if (samples != 1) {
            samples = std::min(samples, frame_.motionBlurLimit);
            const float share = size / std::sqrt(float(samples));
            const Vector step = d / float(samples);
            for (int k = 0; k < samples; ++k) {
                if (channel)
                    out.velocities.Append(perFrame);
                const float u = float(RandomUniform(jitter));
                out.points.Append(PointPRT{position + step * (float(k) + u), share});
            }
            return;
        }
    }
    if (channel)
        out.velocities.Append(perFrame);
    out.points.Append(PointPRT{position, size});
}

void Foam::PlaceRanges()
{
    int fogEnd = fogIndices_.Count(), pointEnd = points.Count(), particleEnd = particles.Count(),
        velocityEnd = pointVelocities.Count();
    // The chain starts with the job of the range at 0.
    for (Job* job = chain; job != nullptr; job = job->next) {
        auto& own = static_cast<CollectingJob&>(*job);
        const Collected& local = own.local;
        own.fogAt = PlaceAfter(fogEnd, local.fogIndices);
        own.pointAt = PlaceAfter(pointEnd, local.points);
        own.particleAt = PlaceAfter(particleEnd, local.particles);
        own.velocityAt = PlaceAfter(velocityEnd, local.velocities);
        if (local.box.min.x <= local.box.max.x)
            particleBox_.Include(local.box);
    }
    fogIndices_.SetCount(fogEnd);
    points.SetCount(pointEnd);
    particles.SetCount(particleEnd);
    pointVelocities.SetCount(velocityEnd);
}

void Foam::CopyRange(CollectingJob& job)
{
    const Collected& local = job.local;
    if (!collectionAborted_) {
        CopyTo(fogIndices_, job.fogAt, local.fogIndices);
        CopyTo(points, job.pointAt, local.points);
        CopyTo(particles, job.particleAt, local.particles);
        CopyTo(pointVelocities, job.velocityAt, local.velocities);
    }
    job.local = Collected();
}
