#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "foundation/Log.h"
#include "foundation/MTJobs.h"
#include "foundation/ProgressCallback.h"
#include "foundation/Random.h"
#include "foundation/ThreadManager.h"
#include "foundation/iBuffer.h"
#include "shading/AdditionalLights.h"
#include "shading/EmissiveDownsample.h"

using GlimraUtils::Color;
using GlimraUtils::Transform;
using GlimraUtils::Vector;
using ALight = VolumeShader::ALight;

namespace {

constexpr double kLeastEmission = 1e-12;
constexpr uint32_t kPlacementSeed = 234;
// A single emitting cell has no spread; its lights still get a radius of
// half a cell, so their colour stays finite.
constexpr float kLeastRadius = 0.5f;
constexpr double kSpreadScale = 1.5;

bool Cancelled(GlimraUtils::ProgressCallback* progress) { return progress && progress->GetAbort() != 0; }

// What one pass over the full grid learns of the emission: its colour, its
// weighted centroid and its weights on a grid of half the resolution, where
// half cell h stands for the cells 2h and 2h + 1.
struct EmissionSummary {
    Color colour{0.0f, 0.0f, 0.0f};
    double position[3] = {0.0, 0.0, 0.0};
    double weight = 0.0;
    IntPoint half{0, 0, 0};
    std::unique_ptr<float[]> histogram;

    Vector Centroid() const
    {
        return Vector(float(position[0] / weight), float(position[1] / weight), float(position[2] / weight));
    }
    static Vector Doubled(int32_t h, const IntPoint& size) { return (CellFromIndex(h, size) * 2).ToVector(); }
};

// A cell whose emission counts, as the scan found it.
struct EmittingCell {
    int32_t index;
    Color colour;
};

// The emission of every cell, evaluated on the job pool: each job lists the
// emitting cells of its planes in grid order, so that the summary can add
// them up in the order of one thread.
class MTEmissionScan : public MTJobs {
public:
    using MTJobs::Run;

    class ScanJob : public Job {
    public:
        std::vector<EmittingCell> found;
    };

    explicit MTEmissionScan(const VolumeShader& shader) : shader(shader), gizmoTM(CellsToGizmo(shader)) {}

    // The lists are added up in grid order, so the count of jobs changes no
    // value: no more than the processors the caller may run on.
    int NumThreads() override { return GetCallerProcessorCount(); }

    Job* NewJob() override { return new ScanJob; }

    void Run(Job& job) override
    {
        std::vector<EmittingCell>& found = static_cast<ScanJob&>(job).found;
        const IntPoint& n = shader.gridSize;
        int32_t i = job.first * n.x * n.y;
        try {
            for (int z = job.first; z < job.first + job.count; ++z)
                for (int y = 0; y < n.y; ++y)
                    for (int x = 0; x < n.x; ++x, ++i) {
                        const Color c = shader.CellEmission(i, IntPoint(x, y, z), gizmoTM);
                        if (!(c.r + c.g + c.b < kLeastEmission))
                            found.push_back(EmittingCell{i, c});
                    }
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
        }
    }

    // The jobs by the planes they scanned, lowest first.
    std::vector<const ScanJob*> InGridOrder() const
    {
        std::vector<const ScanJob*> jobs;
        for (const Job* job = chain; job != nullptr; job = job->next)
            jobs.push_back(static_cast<const ScanJob*>(job));
        std::sort(jobs.begin(), jobs.end(), [](const ScanJob* a, const ScanJob* b) { return a->first < b->first; });
        return jobs;
    }

    const VolumeShader& shader;
    const Transform gizmoTM;
    std::atomic<bool> outOfMemory{false};
};

void Add(EmissionSummary& e, const EmittingCell& emitting, const IntPoint& gridSize)
{
    const Color& c = emitting.colour;
    const IntPoint cell = CellFromIndex(emitting.index, gridSize);
    const float w = c.r + c.g + c.b;
    e.colour += c;
    e.position[0] += double(cell.x) * w;
    e.position[1] += double(cell.y) * w;
    e.position[2] += double(cell.z) * w;
    e.weight += w;
    e.histogram[(cell / 2).LinearIndex(e.half)] += w;
}

bool Summarise(const VolumeShader& shader, EmissionSummary& e)
{
    const IntPoint& n = shader.gridSize;
    e.half = IntPoint(n.x / 2 + n.x % 2, n.y / 2 + n.y % 2, n.z / 2 + n.z % 2);
    e.histogram.reset(new (std::nothrow) float[size_t(e.half.x) * e.half.y * e.half.z]());
    if (!e.histogram)
        return false;
    MTEmissionScan scan(shader);
    scan.Start(-1);
    scan.Split(n.z);
    scan.Run(0, nullptr);
    if (scan.outOfMemory) {
        e.histogram.reset();
        return false;
    }
    for (const MTEmissionScan::ScanJob* job : scan.InGridOrder())
        for (const EmittingCell& emitting : job->found)
            Add(e, emitting, n);
    return true;
}

// The weighted spread of the half cells about the centroid, in cells.
float Spread(const EmissionSummary& e, const Vector& centroid)
{
    const int32_t halves = e.half.x * e.half.y * e.half.z;
    double sum = 0.0;
    for (int32_t h = 0; h < halves; ++h)
        if (e.histogram[h] != 0.0f)
            sum += double((EmissionSummary::Doubled(h, e.half) - centroid).LengthSquared()) * e.histogram[h];
    return float(std::sqrt(sum / e.weight));
}

// Light k of simple placement: the centroid, or for k > 0 with three or
// more lights a seeded direction at 1.5 spreads from it.
Vector SimplePosition(const Vector& centroid, float spread, int k, int lightCount, uint32_t& random)
{
    Vector offset(0.0f, 0.0f, 0.0f);
    if (k != 0 && lightCount > 2) {
        RandomInUnitBall(random, offset);
        const float l = offset.Length();
        const float largest = std::fmax(std::fabs(offset.x), std::fmax(std::fabs(offset.y), std::fabs(offset.z)));
        if (1e18f * l > largest)
            offset /= l;
        offset *= float(double(spread) * kSpreadScale);
    }
    return centroid + offset;
}

// Light of inside placement: the half cell whose weight, damped around the
// lights placed so far, is largest; the centroid when none is left.
Vector InsidePosition(const EmissionSummary& e, float* damping, const Vector& centroid, float radius)
{
    const int32_t halves = e.half.x * e.half.y * e.half.z;
    Vector position = centroid;
    float best = 0.0f;
    for (int32_t h = 0; h < halves; ++h) {
        const float score = e.histogram[h] * damping[h];
        if (score > best) {
            position = EmissionSummary::Doubled(h, e.half) + Vector(1.0f, 1.0f, 1.0f);
            best = score;
        }
    }
    const float r2 = radius * radius;
    for (int32_t h = 0; h < halves; ++h) {
        const float d2 = (EmissionSummary::Doubled(h, e.half) - position).LengthSquared();
        damping[h] *= d2 / (r2 + d2);
    }
    return position;
}

void SwitchOff(iBuffer<ALight>& lights, int count)
{
    for (int k = 0; k < count; ++k)
        lights[k] = ALight{Color(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f), ALight::kDark};
}

}  // namespace

int PlaceLightsAroundEmission(VolumeShader& shader, int lightCount, iBuffer<ALight>& lights,
                              LightPlacement placement)
{
    lightCount = std::max(lightCount, 0);
    lights.SetCount(lightCount, false);
    char text[64];
    std::snprintf(text, sizeof text, "Calculating %d additional lights", lightCount);
    shader.SetProgressText(text);
    GlimraUtils::ProgressCallback* progress = shader.BeginProgress();
    EmissionSummary e;
    if (!Summarise(shader, e))
        LogPrintf("VolumeShader::CalcAdditionalLights not enough memory for the emission histogram\n");
    if (!e.histogram || e.weight < kLeastEmission || lightCount == 0) {
        SwitchOff(lights, lightCount);
        shader.EndProgress();
        return 0;
    }
    const Vector centroid = e.Centroid();
    const float spread = Spread(e, centroid);
    const float count = float(lightCount);
    const float insideRadius = std::max(spread / std::pow(count, 0.333333f), kLeastRadius);
    const float simpleRadius = std::max(4.0f * spread / std::sqrt(count), kLeastRadius);
    const float radius = placement == kSimplePlacement ? simpleRadius : insideRadius;
    Transform cellsToWorld;
    shader.GetTransform(0.0f, cellsToWorld, 1);
    // A cell's emission is its glow per unit length times its volume: its
    // radiant intensity. Shared out, the lights light a point at distance d
    // (beyond their radius) with the irradiance of the whole glow there,
    // the emission over d^2.
    const float r2 = radius * radius;
    const Color colour(e.colour.r / count / r2, e.colour.g / count / r2, e.colour.b / count / r2);
    const float size = radius * MeanCellSize(cellsToWorld);

    std::unique_ptr<float[]> damping;
    if (placement == kInsidePlacement) {
        const size_t halves = size_t(e.half.x) * e.half.y * e.half.z;
        damping.reset(new (std::nothrow) float[halves]);
        if (!damping) {
            SwitchOff(lights, lightCount);
            shader.EndProgress();
            return 0;
        }
        std::fill(damping.get(), damping.get() + halves, 1.0f);
    }
    uint32_t random;
    SeedFromIndex(random, kPlacementSeed);
    bool stopped = false;
    for (int k = 0; k < lightCount && !stopped; ++k) {
        const Vector p = placement == kSimplePlacement ? SimplePosition(centroid, spread, k, lightCount, random)
                                                       : InsidePosition(e, damping.get(), centroid, insideRadius);
        lights[k] = ALight{colour, cellsToWorld.PointTransform(p), size};
        stopped = shader.ReportProgress(k, lightCount) != 0;
    }
    shader.EndProgress();
    // A stop through ReportProgress leaves lights unplaced: never a success.
    return stopped || Cancelled(progress) ? 1 : 0;
}
