// How a source's sample enters the grid: the blend of one sample into one
// cell, the random turn of an emitted velocity, and the splat of a sample at
// a point into its eight surrounding cells.
#include <cmath>
#include <cstdio>

#include "foundation/Random.h"
#include "foundation/cache/GridChannel.h"
#include "foundation/cache/SolverUnits.h"
#include "solver/FluidCore.h"
#include "solver/bodies/ParticleSystemName.h"
#include "solver/particles/ParticleBirths.h"
#include "solver/particles/ParticleSystem.h"

namespace {

constexpr uint32_t Bit(int channel)
{
    return 1u << channel;
}


}  // namespace

// Pulls one cell towards the sample by a share a between 0 and 1 worked out from the weight x, and
// uses that share for everything but smoke-weighted colour. A zero weight changes nothing. In
// percentage mode a negative weight means replace outright, which is what InjectAt passes for a
// forced source.
void CFluidCore::ApplySample(int cell, const SourceSample& sample, float x, bool percentage)
{
    if (x == 0.0f)
        return;
    CELL& c = cells[cell];
    float a = 1.0f;
    if (percentage) {
        if (!(x < 0.0f)) {
            const float q = 1.0f - std::min(1.0f, x / 100.0f);
            // The percentage is compounded over time, so the step length does not matter: at 50, q
            // is 0.5, one step of 1 gives a = 0.5, and two steps of 0.5 give 0.293 each, which
            // together also leave half of the old value. A q near 0 replaces the cell at once.
            a = q < 1e-5f ? 1.0f : 1.0f - std::pow(q, dt);
        }
    } else {
        c.volume += x;
        // A negative weight only takes volume out. It must not reach the formula below, whose
        // denominator is zero at dt * x = -1.
        if (x < 0.0f)
            return;
        // Implicit form of the relaxation, which does not overshoot for large weights: dt = 0.5
        // with x = 2 gives 0.5, and with x = 200 about 0.99.
        a = dt * x / (1.0f + dt * x);
    }
    if ((sample.mask & Bit(GridChannel::kTemperature)) != 0) {
        const float target = params.liquidMode != 0 ? sample.values[1] : sample.values[1] / kAmbientKelvin;
        c.T += (target - c.T) * a;
    }
    runFlags.Set(RunFlag::kActive);
    if ((sample.mask & (Bit(GridChannel::kSpeed) | GridChannel::kVelocityBits)) != 0) {
        float target[3] = {sample.values[4], sample.values[5], sample.values[6]};
        if (sample.variation > 0.001f)
            VaryVelocity(cell, sample, target);
        c.vx += (target[0] - c.vx) * a;
        c.vy += (target[1] - c.vy) * a;
        c.vz += (target[2] - c.vz) * a;
    }
    const uint32_t both = channelMask & sample.mask;
    float* const* arrays = channels[kStateSet];
    // Colour follows the smoke it comes with, unless the colour arrays carry
    // texture coordinates.
    const bool smokeWeighted = (both & Bit(GridChannel::kSmoke)) != 0 && (both & GridChannel::kColorBits) != 0 &&
                               params.liquidMode == 0 && !outputFlags.Test(OutputFlag::kWaveletData) &&
                               !outputFlags.Test(OutputFlag::kResetTextureCoordinates) &&
                               arrays[GridChannel::kSmoke] != nullptr;
    // Read before the loop writes the smoke array, because the colour share needs the amount from
    // before the blend.
    const float smokeBefore = smokeWeighted ? arrays[GridChannel::kSmoke][cell] : 0.0f;
    for (int ch = 0; ch < kChannelSlots; ++ch) {
        if ((both & Bit(ch)) == 0 || arrays[ch] == nullptr)
            continue;
        float h = a;
        if (smokeWeighted && ch >= GridChannel::kRed && ch <= GridChannel::kBlue) {
            const float s = sample.values[GridChannel::kSmoke];
            // d is the smoke after the blend and h the incoming part of it, so a thin source
            // hardly tints dense smoke. With a = 0.5, 1 in the cell and 3 in the sample, d is 2
            // and h is 1.5 / 2 = 0.75.
            const float d = (1.0f - a) * smokeBefore + a * s;
            if (d > 1e-4f)
                h = a * s / d;
        }
        arrays[ch][cell] += (sample.values[ch] - arrays[ch][cell]) * h;
    }
}

// Adds a random vector at right angles to the velocity, so the part along the original direction
// stays. The seed depends only on the block, so that vector is the same from step to step and only
// its strength changes with time.
void CFluidCore::VaryVelocity(int cell, const SourceSample& sample, float velocity[3])
{
    const float s = sample.variation;
    const float squared = velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2];
    if (double(s) < 1e-6 || !(squared > 0.001f))
        return;
    const float length = std::sqrt(squared);
    const GlimraUtils::Vector n(velocity[0] / length, velocity[1] / length, velocity[2] / length);
    const IntPoint at = CellFromIndex(cell, gridSize);
    // Blocks of 2 x 2 x 2 cells share a stream, which stays with the place
    // when the grid grows.
    const int32_t bx = (at.x - expansionOffsets[0]) >> 1;
    const int32_t by = (at.y - expansionOffsets[1]) >> 1;
    const int32_t bz = (at.z - expansionOffsets[2]) >> 1;
    const uint32_t h = (uint32_t(bz) + 75391u) * (uint32_t(by) + 914518u) * (uint32_t(bx) + 13565u);
    uint32_t random = 0;
    SeedFromIndex(random, h);
    const float u1 = float(RandomUniform(random));
    const double u2 = RandomUniform(random);
    // A sawtooth over time with a rate and phase for each block: u1 = 0.5 and u2 = 0.25 at time 3
    // give 1.75, so r = 0.75. Taking 0.5 off below lets the push swing to both sides.
    const double r = std::fmod(double(u1) * state.time + u2, 1.0);
    GlimraUtils::Vector w;
    RandomInUnitBall(random, w);
    const GlimraUtils::Vector across = w - n * Dot(n, w);
    const float k = float(double(s) * (r - 0.5) * length);
    velocity[0] += across.x * k;
    velocity[1] += across.y * k;
    velocity[2] += across.z * k;
}

void CFluidCore::InjectAt(const GlimraUtils::Vector& position, const SourceSample& sample, bool percentage)
{
    if (cells == nullptr)
        return;
    // Compared as floats first: a NaN or huge coordinate never reaches the
    // conversion, and a fraction in (-1, 0) still truncates to cell 0.
    const float p[3] = {position.x, position.y, position.z};
    const int n[3] = {gridSize.x, gridSize.y, gridSize.z};
    for (int axis = 0; axis < 3; ++axis)
        if (!(p[axis] > -1.0f && p[axis] < float(n[axis])))
            return;
    if (sample.strength == 0.0f)
        return;
    const IntPoint base{int(p[0]), int(p[1]), int(p[2])};
    const float f[3] = {p[0] - float(base.x), p[1] - float(base.y), p[2] - float(base.z)};
    // On the cell itself; a negative fraction still spreads to the +side.
    const bool oneCell = std::fabs(f[0]) <= 1e-6f && std::fabs(f[1]) <= 1e-6f && std::fabs(f[2]) <= 1e-6f;
    const int baseCell = base.LinearIndex(gridSize);

    if ((sample.mask & Bit(GridChannel::kBirthRate)) != 0) {
        char name[kParticleSystemNameBytes];
        if (ParticleSystemName(sample.particleType, sample.particleSystemName, name)) {
            if (IParticleSystem* system = FindParticleSystem(name, true)) {
                if (auto* own = dynamic_cast<ParticleSystem*>(system))
                    own->lifeMode = int32_t((sample.flags & SourceSample::kLifeModeMask) >> 4);
                uint32_t random = 0;
                // The birth count, the offsets and the particles' own draws come from one stream
                // seeded by the cell, so they do not depend on the order in which samples are
                // injected.
                SeedFromIndex(random, uint32_t(baseCell));
                const float size = params.cellSize;
                const int births =
                    PoissonRandom(random, sample.values[GridChannel::kBirthRate] * size * size * size, dt);
                BirthParticles(*this, *system, births, [&] {
                    GlimraUtils::Vector offset;
                    RandomInUnitBall(random, offset);
                    system->AddParticle(position + offset, &random, sample.particleValue);
                });
            }
        }
    }

    // Above 99.99 percent the corners get -1 instead of their share, so ApplySample replaces their
    // values whole.
    const bool forced = percentage && sample.strength > 99.99f;
    float w = sample.strength;
    if (!percentage && (sample.flags & SourceSample::kStrengthByCellsPerUnit) != 0)
        w *= params.cellsPerUnit * params.cellsPerUnit;
    SourceSample copy = sample;
    if ((copy.flags & SourceSample::kSmokeBySpeed) != 0 && (copy.mask & Bit(GridChannel::kSmoke)) != 0) {
        const float speed = std::sqrt(copy.values[4] * copy.values[4] + copy.values[5] * copy.values[5] +
                                      copy.values[6] * copy.values[6]);
        // A speed of 100 leaves the smoke as given and 50 halves it. This happens once, before the
        // corners, so that they share one amount.
        copy.values[GridChannel::kSmoke] *= 0.01f * speed;
    }
    const int corners = oneCell ? 1 : 8;
    // Bit number axis of i picks the far cell along that axis, and the weight is a product of
    // three linear shares: f = (0.25, 0, 0) gives the base cell 0.75 w, its +x neighbour 0.25 w
    // and the others 0.
    for (int i = 0; i < corners; ++i) {
        int cell = baseCell;
        float weight = w;
        for (int axis = 0; axis < 3; ++axis) {
            const bool far = (i & (1 << axis)) != 0;
            if (far)
                cell = Neighbour(cell, axis + 3);
            weight *= far ? f[axis] : 1.0f - f[axis];
        }
        // The share of a solid corner is dropped, not handed to the other corners.
        if (cells[cell].IsSolid())
            continue;
        ApplySample(cell, copy, forced ? -1.0f : weight, percentage);
    }
}
