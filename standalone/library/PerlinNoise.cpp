#include "standalone/library/PerlinNoise.h"

#include <cmath>

namespace GlimraUtils {

namespace {

// The rows of the tables that scenes have always seen. The rest is filled
// from a fixed seed, so the noise is the same on every machine and run, but
// it is not the noise of any other implementation bit for bit.
constexpr int32_t kPermutationHead[] = {160, 255, 147, 103, 61, 86, 90, 116, 230, 19, 104, 70};
constexpr int32_t kPermutationTail[] = {23, 180, 96, 136, 128};
constexpr float kGradientHead[2][3] = {{-0.215150f, -0.946627f, -0.240017f}, {-0.779977f, -0.409386f, -0.473328f}};
constexpr float kGradientLast[3] = {0.707417f, 0.644714f, 0.289663f};
constexpr uint64_t kTableSeed = 0x4B494E4452414C53ull;

// splitmix64: integer-only, so the filled rows do not depend on the
// processor's floating point.
uint64_t NextRandom(uint64_t& state)
{
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A uniform value in [-1, 1] from the top 53 bits.
double Signed(uint64_t& state) { return double(NextRandom(state) >> 11) * 0x1.0p-52 - 1.0; }

Vector UnitVector(double x, double y, double z)
{
    const double length = std::sqrt(x * x + y * y + z * z);
    return Vector(float(x / length), float(y / length), float(z / length));
}

double Fade(double t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); }

// floor for the lattice: truncation of x - 1 + 1e-9 below 0.
double LatticeFloor(double x) { return x < 0.0 ? std::trunc(x - 1.0 + 1e-9) : std::trunc(x); }

// The lattice index mod 256, also for negative and huge cells.
int32_t Wrap(double cell)
{
    double r = std::fmod(cell, 256.0);
    if (r < 0.0)
        r += 256.0;
    return int32_t(r) & 255;
}

}  // namespace

PerlinNoise::PerlinNoise()
{
    uint64_t state = kTableSeed;

    // The permutation: the fixed head and tail, the unused values shuffled
    // in between.
    bool used[kSize] = {};
    for (int32_t v : kPermutationHead)
        used[v] = true;
    for (int32_t v : kPermutationTail)
        used[v] = true;
    iArray<int32_t> middle{0, 4};
    for (int32_t v = 0; v < kSize; ++v)
        if (!used[v])
            middle.Append(v);
    for (int i = middle.Count() - 1; i > 0; --i) {
        const int j = int(NextRandom(state) % uint64_t(i + 1));
        const int32_t t = middle[i];
        middle[i] = middle[j];
        middle[j] = t;
    }
    for (int32_t v : kPermutationHead)
        permutation.Append(v);
    for (int i = 0; i < middle.Count(); ++i)
        permutation.Append(middle[i]);
    for (int32_t v : kPermutationTail)
        permutation.Append(v);

    // The gradients: the fixed rows (normalised, so every one has unit
    // length to float precision), the others uniform on the sphere.
    for (const auto& g : kGradientHead)
        gradients.Append(UnitVector(g[0], g[1], g[2]));
    while (gradients.Count() < kSize - 1) {
        const double x = Signed(state), y = Signed(state), z = Signed(state);
        const double r2 = x * x + y * y + z * z;
        if (r2 > 1.0 || r2 < 1e-6)
            continue;
        gradients.Append(UnitVector(x, y, z));
    }
    gradients.Append(UnitVector(kGradientLast[0], kGradientLast[1], kGradientLast[2]));
}

double PerlinNoise::Noise3(const Vector& point, float frequency) const
{
    const double p[3] = {double(point.x) * frequency, double(point.y) * frequency, double(point.z) * frequency};
    int32_t cell[3];
    double f[3], w[3];
    for (int a = 0; a < 3; ++a) {
        const double fl = LatticeFloor(p[a]);
        cell[a] = Wrap(fl);
        f[a] = p[a] - fl;
        w[a] = Fade(f[a]);
    }
    auto corner = [&](int di, int dj, int dk) {
        const int32_t i = (cell[0] + di) & 255, j = (cell[1] + dj) & 255, k = (cell[2] + dk) & 255;
        const Vector& g = gradients[(i + permutation[(j + permutation[k]) & 255]) & 255];
        return double(g.x) * (f[0] - di) + double(g.y) * (f[1] - dj) + double(g.z) * (f[2] - dk);
    };
    auto lerp = [](double t, double a, double b) { return a + t * (b - a); };
    double zs[2];
    for (int dk = 0; dk < 2; ++dk) {
        const double y0 = lerp(w[0], corner(0, 0, dk), corner(1, 0, dk));
        const double y1 = lerp(w[0], corner(0, 1, dk), corner(1, 1, dk));
        zs[dk] = lerp(w[1], y0, y1);
    }
    return lerp(w[2], zs[0], zs[1]);
}

}  // namespace GlimraUtils
