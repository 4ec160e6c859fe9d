#include "foundation/TurbulenceNoise.h"

#include <cmath>

#include "foundation/FloatMath.h"
#include "foundation/Log.h"
#include "foundation/Random.h"

using GlimraUtils::Matrix;
using GlimraUtils::Transform;
using GlimraUtils::Vector;

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr int kSide = TurbulenceNoise::kLatticeSide;

// x, y, z each 2 * uniform - 1, drawn again until the point lies in the
// unit ball.
Vector InUnitBall(Random48& random)
{
    Vector p;
    do {
        random.Next();
        p.x = 2.0f * random.Uniform() - 1.0f;
        random.Next();
        p.y = 2.0f * random.Uniform() - 1.0f;
        random.Next();
        p.z = 2.0f * random.Uniform() - 1.0f;
    } while (p.x * p.x + p.y * p.y + p.z * p.z > 1.0f);
    return p;
}

struct Phases {
    float p[4];
};

// The four sine phases of one lattice value.
Phases RandomPhases(int32_t seed)
{
    Random48 random;
    random.Seed(seed);
    Phases phases;
    for (float& p : phases.p) {
        random.Next();
        p = kTwoPi * random.Uniform();
    }
    return phases;
}

// Four sines at incommensurate rates, so a value wanders without repeating
// as the phase argument t moves.
float SineSum(const Phases& phases, float t)
{
    const float a = kTwoPi * t;
    const float* p = phases.p;
    return 0.5f * (std::sin(p[0] + a) + 0.75f * std::sin(1.4953488f * a + p[1]) +
                   0.6f * std::sin(2.236068f * a + p[2]) + 0.5f * std::sin(3.3437016f * a + p[3]));
}

Vector Normalised(const Vector& v) { return v * (1.0f / v.Length()); }

// A draw too short to normalise is drawn again, so a frame never holds NaN.
Vector UnitDirection(Random48& random)
{
    Vector v = InUnitBall(random);
    while (!(v.Length() > 0.0f))
        v = InUnitBall(random);
    return Normalised(v);
}

// A random orthonormal frame: the first axis at random, the third normal to
// it and a second random point, the second completing the frame.
Matrix RandomFrame(Random48& random)
{
    const Vector first = UnitDirection(random);
    Vector third = CrossInDouble(first, InUnitBall(random));
    while (!(third.Length() > 0.0f))
        third = CrossInDouble(first, InUnitBall(random));
    third = Normalised(third);
    return Matrix(first, CrossInDouble(third, first), third);
}

// One axis of a lookup: the three lattice indices around the point and the
// fraction in [0, 1] across the middle one.
struct AxisStencil {
    int index[3];
    float f;
};

AxisStencil Locate(float q)
{
    // A non-finite coordinate (from a broken transform) samples at 0 rather
    // than reaching an undefined float-to-int conversion.
    if (!std::isfinite(q))
        q = 0.0f;
    if (q < 0.0f || q > float(kSide)) {
        q = std::fmod(q, float(kSide));
        if (q < 0.0f)
            q += float(kSide);
    }
    const int c = RoundToInt(q);
    return {{(c + kSide - 1) % kSide, c % kSide, (c + 1) % kSide}, q - float(c) + 0.5f};
}

// The quadratic B-spline through three consecutive values, and its
// derivative.
float Spline(const float v[3], float f)
{
    return ((v[0] + v[2]) * 0.5f - v[1]) * f * f + (v[1] - v[0]) * f + (v[0] + v[1]) * 0.5f;
}

float SplineSlope(const float v[3], float f) { return (v[0] + v[2] - 2.0f * v[1]) * f + (v[1] - v[0]); }

struct Stencil {
    AxisStencil x, y, z;
};

Stencil Locate(const Vector& q) { return {Locate(q.x), Locate(q.y), Locate(q.z)}; }

// The three lattice values along x of row (y, z) of the stencil.
void RowValues(const float* values, const Stencil& s, int y, int z, float out[3])
{
    const int base = kSide * s.y.index[y] + kSide * kSide * s.z.index[z];
    for (int x = 0; x < 3; ++x)
        out[x] = values[base + s.x.index[x]];
}

float LookupValue(const float* values, const Vector& q)
{
    const Stencil s = Locate(q);
    float columns[3];
    for (int z = 0; z < 3; ++z) {
        float rows[3];
        for (int y = 0; y < 3; ++y) {
            float row[3];
            RowValues(values, s, y, z, row);
            rows[y] = Spline(row, s.x.f);
        }
        columns[z] = Spline(rows, s.y.f);
    }
    return Spline(columns, s.z.f);
}

// Each component differentiates its own axis' pass and interpolates the
// other two; the x pass is shared by the y and z components.
Vector LookupGradient(const float* values, const Vector& q)
{
    const Stencil s = Locate(q);
    float columnsDx[3], columnsDy[3], columns[3];
    for (int z = 0; z < 3; ++z) {
        float rows[3], rowsDx[3];
        for (int y = 0; y < 3; ++y) {
            float row[3];
            RowValues(values, s, y, z, row);
            rows[y] = Spline(row, s.x.f);
            rowsDx[y] = SplineSlope(row, s.x.f);
        }
        columnsDx[z] = Spline(rowsDx, s.y.f);
        columnsDy[z] = SplineSlope(rows, s.y.f);
        columns[z] = Spline(rows, s.y.f);
    }
    return Vector(Spline(columnsDx, s.z.f), Spline(columnsDy, s.z.f), SplineSlope(columns, s.z.f));
}

bool ValidArguments(int octaves, float frequencyRatio, float amplitudeRatio, float phase)
{
    return octaves >= 0 && octaves <= TurbulenceNoise::kMaxOctaves && std::isfinite(frequencyRatio) &&
           frequencyRatio > 0.0f && std::isfinite(amplitudeRatio) && amplitudeRatio >= 0.0f &&
           std::isfinite(phase);
}

}  // namespace

bool TurbulenceNoise::Build(int octaves, float frequencyRatio, float amplitudeRatio, int32_t seed, float phase)
{
    if (!ValidArguments(octaves, frequencyRatio, amplitudeRatio, phase)) {
        LogPrintf("TurbulenceNoise::Build: refused octaves %d, frequency ratio %g, amplitude ratio %g, phase %g\n",
                  octaves, double(frequencyRatio), double(amplitudeRatio), double(phase));
        return false;
    }
    BuildLattice(seed, phase);
    BuildOctaves(octaves, frequencyRatio, amplitudeRatio, seed);
    return true;
}

// Leaves the values with mean 0; BuildOctaves scales them to unit total
// variance once the octave weights are known.
void TurbulenceNoise::BuildLattice(int32_t seed, float phase)
{
    float sum = 0.0f;
    for (int i = 0; i < kLatticeValues; ++i) {
        // Wraps instead of overflowing for seeds near the int32 limit.
        values[i] = SineSum(RandomPhases(int32_t(uint32_t(seed) + uint32_t(i))), phase);
        sum += values[i];
    }
    const float mean = sum / float(kLatticeValues);
    for (float& v : values)
        v -= mean;
}

void TurbulenceNoise::BuildOctaves(int octaves, float frequencyRatio, float amplitudeRatio, int32_t seed)
{
    FreeOctaves();
    Random48 random;
    random.Seed(seed);
    octaveCount = octaves;
    if (octaves > 0) {
        forward = new Transform[2 * size_t(octaves)];
        backward = forward + octaves;
    }
    const float perOctave = octaves > 0 ? 1.0f / float(octaves) : 0.0f;
    const float scaleStep = std::pow(1.0f / frequencyRatio, perOctave);
    gain = std::pow(amplitudeRatio, perOctave);
    float scale = 1.0f, amplitude = 1.0f, weightSum = 1.0f;
    for (int i = 0; i < octaves; ++i) {
        amplitude *= gain;
        scale *= scaleStep;
        weightSum += amplitude * amplitude;
        const Vector offset = InUnitBall(random) * float(kSide);
        forward[i] = Transform(RandomFrame(random), offset);
        backward[i] = forward[i];
        forward[i].matrix *= scale;
        // A rotation always inverts.
        (void)backward[i].MakeInverse();
        backward[i].matrix *= scale;
    }
    float variance = 0.0f;
    for (float v : values)
        variance += v * v;
    variance /= float(kLatticeValues);
    const float normalise = std::sqrt(1.0f / (variance * weightSum));
    for (float& v : values)
        v *= normalise;
}

float TurbulenceNoise::SampleValue(const Vector& point) const
{
    const Vector q = point * float(kSide);
    float v = LookupValue(values, q);
    float amplitude = 1.0f;
    for (int i = 0; i < octaveCount; ++i) {
        amplitude *= gain;
        v += amplitude * LookupValue(values, forward[i].PointTransform(q));
    }
    return v;
}

Vector TurbulenceNoise::SampleGradient(const Vector& point) const
{
    const Vector q = point * float(kSide);
    Vector g = LookupGradient(values, q);
    float amplitude = 1.0f;
    for (int i = 0; i < octaveCount; ++i) {
        amplitude *= gain;
        const Vector d = LookupGradient(values, forward[i].PointTransform(q)) * amplitude;
        // The chain rule for the scaled rotation.
        const Vector back = backward[i].VectorTransform(d);
        g += back;
    }
    return g * float(kSide);
}

void TurbulenceNoise::FreeOctaves()
{
    delete[] forward;
    forward = nullptr;
    backward = nullptr;
    octaveCount = 0;
}
