// The classic semi-Lagrangian gather (advection types 0 and 1): every cell
// traces back along the velocity and takes the trilinear interpolation of the
// eight cells around its departure point. Solid corners take no part; in
// liquid mode the velocity is weighed by the corners' mass.
#include "foundation/IntPoint.h"
#include "solver/stages/AdvectionKernels.h"
#include "solver/LiquidDensity.h"

namespace {

// Below this much interpolation weight no usable corner was found.
constexpr float kNoCorners = 1e-4f;
// Smoke-weighted colour needs at least this much smoke around the point.
constexpr float kNoSmoke = 1e-4f;

}  // namespace

void AdvectionKernels::AdvectClassic(int cell, float span)
{
    CELL& c = cells[cell];
    if (c.IsSolid()) {
        CopyFirstToSecond(cell);
        return;
    }
    ClearNeighbourBits(c, CELL::kAdvectionMark);
    float f[3] = {0.0f, 0.0f, 0.0f};
    const int base = Trace(cell, f, -span);
    int corner[8];
    float e[8];
    Corners(base, f, corner, e);

    bool takesPart[8];
    float channelWeight[8];
    float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float E = 0.0f, A = 0.0f, selfWeight = 0.0f;
    for (int k = 0; k < 8; ++k) {
        const CELL& K = cells[corner[k]];
        takesPart[k] = !Excluded(K);
        if (!takesPart[k])
            continue;
        float a = e[k];
        if (!liquid) {
            sum[0] += e[k] * K.vx;
            sum[1] += e[k] * K.vy;
            sum[2] += e[k] * K.vz;
            sum[3] += e[k] * K.T;
        } else {
            sum[3] += e[k] * K.T;
            a = e[k] * MixtureDensity(density, K.T);
            sum[0] += a * K.vx;
            sum[1] += a * K.vy;
            sum[2] += a * K.vz;
            if (corner[k] == cell)
                selfWeight = e[k];
        }
        channelWeight[k] = textureReset ? e[k] : a;
        E += e[k];
        A += a;
    }
    // A mass sum that is not positive (a density below zero) leaves nothing to
    // normalise by either.
    if (E <= kNoCorners || !(A > 0.0f)) {
        CopyFirstToSecond(cell);
        AddContainerMotion(cell, base, f);
        return;
    }
    if (liquid && IsolatedDrop(cell, c.T, selfWeight, E, sum[3]))
        return;
    const float byMass = 1.0f / A;
    c.frameVx = sum[0] * byMass;
    c.frameVy = sum[1] * byMass;
    c.frameVz = sum[2] * byMass;
    c.frameT = sum[3] * (liquid ? 1.0f / E : byMass);

    if (core.channelMask != 0) {
        const float norm = textureReset ? 1.0f / E : byMass;
        float colourWeight[8] = {};
        float smokeSum = 0.0f;
        for (int k = 0; k < 8; ++k) {
            if (!takesPart[k])
                continue;
            channelWeight[k] *= norm;
            if (smokeWeightedColour) {
                colourWeight[k] = smoke[corner[k]] * channelWeight[k];
                smokeSum += colourWeight[k];
            }
        }
        if (smokeWeightedColour && smokeSum > kNoSmoke) {
            for (int k = 0; k < 8; ++k)
                colourWeight[k] /= smokeSum;
        }
        for (int i = 0; i < channelCount; ++i) {
            const bool colour = smokeWeightedColour && IsColourChannel(channelIds[i]);
            if (colour && smokeSum <= kNoSmoke) {
                // Colour stays where no smoke arrives.
                second[i][cell] = first[i][cell];
                continue;
            }
            const float* weight = colour ? colourWeight : channelWeight;
            float value = 0.0f;
            for (int k = 0; k < 8; ++k) {
                if (takesPart[k])
                    value += weight[k] * first[i][corner[k]];
            }
            second[i][cell] = value;
        }
    }
    AddContainerMotion(cell, base, f);
}

// A liquid cell that mostly samples itself and whose neighbours hold far
// less liquid is a lone drop: it takes the average of its six neighbours
// instead of keeping itself alive. True when it did.
bool AdvectionKernels::IsolatedDrop(int cell, float own, float o, float E, float secondT)
{
    CELL& c = cells[cell];
    const uint16_t word = NeighbourWord(c);
    const bool unsettled = (c.solid & CELL::kNeighbourhoodUnchanged) == 0 || (word & CELL::kBorderBits) != 0;
    const float selfShare = o / E;
    if (!unsettled || !(selfShare > 0.7f) || !(1.1f * selfShare * own > secondT / E) ||
        (word & CELL::kOpenBits) == 0)
        return false;
    float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int side = 0; side < 6; ++side) {
        const CELL& n = cells[Neighbour(cell, side)];
        sum[0] += n.vx;
        sum[1] += n.vy;
        sum[2] += n.vz;
        sum[3] += n.T;
    }
    if (!(0.5f * own > sum[3]))
        return false;
    const float sixth = 0.16666667f;
    c.frameVx = sum[0] * sixth;
    c.frameVy = sum[1] * sixth;
    c.frameVz = sum[2] * sixth;
    c.frameT = sum[3] * sixth;
    return true;
}

// The container's motion field changes along the path the cell's content
// travelled.
void AdvectionKernels::AddContainerMotion(int cell, int base, const float f[3])
{
    if (!containerMotion)
        return;
    const IntPoint to = CellFromIndex(cell, size);
    const IntPoint from = CellFromIndex(base, size);
    const GlimraUtils::Vector path(float(to.x) - (float(from.x) + f[0]), float(to.y) - (float(from.y) + f[1]),
                                   float(to.z) - (float(from.z) + f[2]));
    const GlimraUtils::Vector dv = core.containerMotion.matrix.Apply(path);
    CELL& c = cells[cell];
    c.frameVx += dv.x;
    c.frameVy += dv.y;
    c.frameVz += dv.z;
}
