#include "foundation/Random.h"

#include <bit>
#include <cmath>
#include <cstdlib>

void RandomInUnitBall(uint32_t& state, GlimraUtils::Vector& out)
{
    do {
        out.x = float(RandomUniform(state)) * 2.0f - 1.0f;
        out.y = float(RandomUniform(state)) * 2.0f - 1.0f;
        out.z = float(RandomUniform(state)) * 2.0f - 1.0f;
    } while (out.x * out.x + out.y * out.y + out.z * out.z > 1.0f);
}

namespace {

constexpr float kLargeMean = 15.0f;
// Keeps the count inside int32 for absurd rates.
constexpr float kMaxMean = 1e9f;

// Counts the draws whose running product of uniforms stays above e^-m.
int32_t SmallMeanPoisson(uint32_t& state, float m)
{
    int32_t count = -1;
    float sum = 0.0f;
    do {
        sum += std::log(float(RandomUniform(state)));
        ++count;
    } while (sum > -m);
    return count;
}

// The integer part of the mean, one draw to take its fraction into account,
// and a spread from the sum of 24 uniforms (variance 2, scaled by 0.65).
int32_t LargeMeanPoisson(uint32_t& state, float m)
{
    int32_t e = int32_t(m);
    if (double(m) - e > RandomUniform(state))
        ++e;
    float sum = 0.0f;
    for (int i = 0; i < 24; ++i)
        sum += float(RandomUniform(state)) - 0.5f;
    // Floor, not truncation: truncating toward zero would lift every
    // negative deviation by one and bias the mean by about half a count.
    int32_t deviation = int32_t(std::floor(0.5 + std::sqrt(m) * 0.65f * sum));
    return std::abs(e + deviation);
}

}  // namespace

int32_t PoissonRandom(uint32_t& state, float a, float b)
{
    float m = a * b;
    if (!(m > 0.0f))
        return -1;
    if (m < kLargeMean)
        return SmallMeanPoisson(state, m);
    return LargeMeanPoisson(state, std::fmin(m, kMaxMean));
}

void Random48::Step(int64_t s)
{
    constexpr uint64_t kMultiplier = 0x5DEECE66Dull;
    constexpr uint64_t kAddend = 11;
    constexpr uint64_t kMask = (1ull << 48) - 1;
    // Unsigned products wrap exactly as the signed ones are meant to.
    uint64_t t = uint64_t(s) * kMultiplier + kAddend;
    lastSine = std::sin(double(int64_t(t) >> 16));
    uint64_t high = std::bit_cast<uint64_t>(lastSine) >> 32;
    state = int64_t((high + t) & kMask);
}
