// Multi-pass advection: back-and-forth error compensation over an
// inverse-distance interpolation. Pass 0 gathers the state at the departure
// point; pass 1 traces forward and compares the pass-0 result there with the
// cell's own state, half the difference being the cell's error; pass 2
// gathers state and errors at the departure point again and adds the largest
// fraction of the error that keeps the result inside the range of the
// samples it came from, so no pass creates a new extremum.
#include <algorithm>
#include <cmath>
#include <limits>

#include "solver/stages/AdvectionKernels.h"
#include "solver/LiquidDensity.h"

namespace {

// Squared sample radius around the departure point; a path that ended at an
// obstacle samples closer.
constexpr float kRadius2 = 1.2f;
constexpr float kBlockedRadius2 = 0.999f;
// A candidate this close is the point itself.
constexpr float kExactHit2 = 0.001f;
constexpr float kNoSmoke = 1e-4f;
constexpr int kMaxCandidates = 11;

// base + s x error for the largest trial s in 1.0, 0.9, ... that stays within
// [low, high]; else base, held to the range against rounding of its sum.
float Limited(float base, float error, float low, float high)
{
    for (float s = 1.0f; s > 0.0f; s -= 0.1f) {
        const float trial = base + s * error;
        if (trial >= low && trial <= high)
            return trial;
    }
    return std::clamp(base, low, high);
}

}  // namespace

// The samples around a departure point: their cells, squared distances and
// normalised weights (inverse distance w, mass m, smoke-weighted colour c).
struct AdvectionKernels::Candidates {
    int count = 0;
    int cell[kMaxCandidates];
    float d2[kMaxCandidates];
    float w[kMaxCandidates];
    float m[kMaxCandidates];
    float c[kMaxCandidates];
    float smokeSum = 0.0f;
};

void AdvectionKernels::AdvectMultiPass(int cell, float span, int pass)
{
    CELL& c = cells[cell];
    if (c.IsSolid()) {
        if (pass == 0)
            CopyFirstToSecond(cell);
        else if (pass == 1)
            ZeroErrors(cell);
        return;
    }
    // A mark left by an earlier step (or copied by grid expansion) would
    // deny the cell its error compensation for good: each step traces anew.
    if (pass == 0)
        ClearNeighbourBits(c, CELL::kAdvectionMark);
    float f[3] = {0.0f, 0.0f, 0.0f};
    const bool traced = pass != 2 || departures == nullptr;
    const int base = traced ? Trace(cell, f, pass == 1 ? span : -span) : SavedDeparture(cell, f);
    if (pass == 0 && departures != nullptr)
        SaveDeparture(cell, base, f);
    const bool blocked = (NeighbourWord(c) & CELL::kAdvectionMark) != 0;
    if (blocked && pass == 1) {
        ZeroErrors(cell);
        return;
    }
    Candidates k;
    if (!SelectCandidates(base, f, blocked, k)) {
        if (pass == 0)
            CopyFirstToSecond(cell);
        else if (pass == 1)
            ZeroErrors(cell);
        return;
    }
    WeighCandidates(k);
    if (pass == 0)
        GatherPass0(cell, k);
    else if (pass == 1)
        ErrorPass1(cell, k);
    else
        CorrectPass2(cell, k);
}

// Pass 2 traces back along the same unchanged velocities as pass 0, from the
// same cell, so pass 0's end point is kept and reused: the path, its mark on
// the cell and the point come out the same.
void AdvectionKernels::SaveDeparture(int cell, int base, const float f[3])
{
    Departure& d = departures[cell];
    d.base = base;
    std::copy(f, f + 3, d.f);
}

int AdvectionKernels::SavedDeparture(int cell, float f[3]) const
{
    const Departure& d = departures[cell];
    std::copy(d.f, d.f + 3, f);
    return d.base;
}

// The eight corners of the base, and the three cells beyond the nearest
// corner along each axis, within the sample radius.
bool AdvectionKernels::SelectCandidates(int base, const float f[3], bool blocked, Candidates& out) const
{
    int nearest = 0;
    for (int axis = 0; axis < 3; ++axis) {
        if (f[axis] > 0.5f)
            nearest |= 1 << axis;
    }
    if (ExactCorner(base, f, nearest, out))
        return true;
    int cell[kMaxCandidates];
    float position[kMaxCandidates][3] = {
        {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {1.0f, 1.0f, 0.0f},
        {0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f},
    };
    CornerCells(base, cell);
    for (int axis = 0; axis < 3; ++axis) {
        const bool high = f[axis] > 0.5f;
        const int k = 8 + axis;
        cell[k] = Neighbour(cell[nearest], high ? axis + 3 : axis);
        for (int a = 0; a < 3; ++a)
            position[k][a] = float((nearest >> a) & 1);
        position[k][axis] = high ? 2.0f : -1.0f;
    }
    const float radius2 = blocked ? kBlockedRadius2 : kRadius2;
    out.count = 0;
    for (int k = 0; k < kMaxCandidates; ++k) {
        if (Excluded(cells[cell[k]]))
            continue;
        const float dx = f[0] - position[k][0];
        const float dy = f[1] - position[k][1];
        const float dz = f[2] - position[k][2];
        const float d2 = dx * dx + dy * dy + dz * dz;
        if (d2 < kExactHit2) {
            out.count = 1;
            out.cell[0] = cell[k];
            out.d2[0] = 0.0f;
            return true;
        }
        if (d2 < radius2) {
            out.cell[out.count] = cell[k];
            out.d2[out.count] = d2;
            ++out.count;
        }
    }
    return out.count > 0;
}

// Only the nearest corner can lie within the exact-hit distance of a point
// in the base cell, and a hit there is the whole selection. Air at rest ends
// its trace on its own cell, so most cells stop here, before the other ten
// cells are found. The distance is the one the full selection computes.
bool AdvectionKernels::ExactCorner(int base, const float f[3], int nearest, Candidates& out) const
{
    const float dx = f[0] - float(nearest & 1);
    const float dy = f[1] - float((nearest >> 1) & 1);
    const float dz = f[2] - float((nearest >> 2) & 1);
    const float d2 = dx * dx + dy * dy + dz * dz;
    if (!(d2 < kExactHit2))
        return false;
    const int cell = Corner(base, nearest);
    if (Excluded(cells[cell]))
        return false;
    out.count = 1;
    out.cell[0] = cell;
    out.d2[0] = 0.0f;
    return true;
}

void AdvectionKernels::WeighCandidates(Candidates& k) const
{
    if (k.count == 1 && k.d2[0] == 0.0f) {
        k.w[0] = 1.0f;
    } else {
        // The exact reciprocal square root, so the weights do not depend on
        // the processor's estimate.
        float sum = 0.0f;
        for (int j = 0; j < k.count; ++j) {
            k.w[j] = 1.0f / std::sqrt(k.d2[j]);
            sum += k.w[j];
        }
        for (int j = 0; j < k.count; ++j)
            k.w[j] /= sum;
    }
    float massSum = 0.0f;
    for (int j = 0; j < k.count; ++j) {
        k.m[j] = liquid ? k.w[j] * MixtureDensity(density, cells[k.cell[j]].T) : k.w[j];
        massSum += k.m[j];
    }
    if (liquid) {
        for (int j = 0; j < k.count; ++j)
            k.m[j] = massSum > 0.0f ? k.m[j] / massSum : k.w[j];
    }
    k.smokeSum = 0.0f;
    if (!smokeWeightedColour)
        return;
    for (int j = 0; j < k.count; ++j) {
        k.c[j] = smoke[k.cell[j]] * k.w[j];
        k.smokeSum += k.c[j];
    }
    if (k.smokeSum > kNoSmoke) {
        for (int j = 0; j < k.count; ++j)
            k.c[j] /= k.smokeSum;
    }
}

void AdvectionKernels::ZeroErrors(int cell)
{
    std::fill_n(errors + 4 * int64_t(cell), 4, 0.0f);
    for (int i = 0; i < channelCount; ++i)
        channelErrors[i][cell] = 0.0f;
}

void AdvectionKernels::GatherPass0(int cell, const Candidates& k)
{
    float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int j = 0; j < k.count; ++j) {
        const CELL& K = cells[k.cell[j]];
        v[0] += k.m[j] * K.vx;
        v[1] += k.m[j] * K.vy;
        v[2] += k.m[j] * K.vz;
        v[3] += k.w[j] * K.T;
    }
    CELL& c = cells[cell];
    c.frameVx = v[0];
    c.frameVy = v[1];
    c.frameVz = v[2];
    c.frameT = v[3];
    for (int i = 0; i < channelCount; ++i) {
        const bool colour = smokeWeightedColour && IsColourChannel(channelIds[i]);
        if (colour && k.smokeSum <= kNoSmoke) {
            second[i][cell] = first[i][cell];
            continue;
        }
        const float* weight = colour ? k.c : k.m;
        float value = 0.0f;
        for (int j = 0; j < k.count; ++j)
            value += weight[j] * first[i][k.cell[j]];
        second[i][cell] = value;
    }
}

void AdvectionKernels::ErrorPass1(int cell, const Candidates& k)
{
    float back[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int j = 0; j < k.count; ++j) {
        const CELL& K = cells[k.cell[j]];
        back[0] += k.m[j] * K.frameVx;
        back[1] += k.m[j] * K.frameVy;
        back[2] += k.m[j] * K.frameVz;
        back[3] += k.w[j] * K.frameT;
    }
    const CELL& c = cells[cell];
    float* error = errors + 4 * int64_t(cell);
    error[0] = (c.vx - back[0]) * 0.5f;
    error[1] = (c.vy - back[1]) * 0.5f;
    error[2] = (c.vz - back[2]) * 0.5f;
    error[3] = (c.T - back[3]) * 0.5f;
    for (int i = 0; i < channelCount; ++i) {
        const bool colour = smokeWeightedColour && IsColourChannel(channelIds[i]);
        if (colour && k.smokeSum <= kNoSmoke) {
            channelErrors[i][cell] = 0.0f;
            continue;
        }
        const float* weight = colour ? k.c : k.m;
        float value = 0.0f;
        for (int j = 0; j < k.count; ++j)
            value += weight[j] * second[i][k.cell[j]];
        channelErrors[i][cell] = (first[i][cell] - value) * 0.5f;
    }
}

void AdvectionKernels::CorrectPass2(int cell, const Candidates& k)
{
    constexpr float kHuge = std::numeric_limits<float>::infinity();
    float base[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float error[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float low[4] = {kHuge, kHuge, kHuge, kHuge};
    float high[4] = {-kHuge, -kHuge, -kHuge, -kHuge};
    float lowSpeed2 = kHuge, highSpeed2 = -kHuge;
    for (int j = 0; j < k.count; ++j) {
        const CELL& K = cells[k.cell[j]];
        const float* e = errors + 4 * int64_t(k.cell[j]);
        const float value[4] = {K.vx, K.vy, K.vz, K.T};
        for (int a = 0; a < 4; ++a) {
            const float weight = a < 3 ? k.m[j] : k.w[j];
            base[a] += weight * value[a];
            error[a] += weight * e[a];
            low[a] = std::min(low[a], value[a]);
            high[a] = std::max(high[a], value[a]);
        }
        const float speed2 = K.vx * K.vx + K.vy * K.vy + K.vz * K.vz;
        lowSpeed2 = std::min(lowSpeed2, speed2);
        highSpeed2 = std::max(highSpeed2, speed2);
    }
    float v[3];
    for (int a = 0; a < 3; ++a)
        v[a] = std::clamp(base[a], low[a], high[a]);
    for (float s = 1.0f; s > 0.0f; s -= 0.1f) {
        const float trial[3] = {base[0] + s * error[0], base[1] + s * error[1], base[2] + s * error[2]};
        bool inside = true;
        for (int a = 0; a < 3; ++a)
            inside = inside && trial[a] >= low[a] && trial[a] <= high[a];
        const float speed2 = trial[0] * trial[0] + trial[1] * trial[1] + trial[2] * trial[2];
        if (inside && speed2 >= lowSpeed2 && speed2 <= highSpeed2) {
            std::copy(trial, trial + 3, v);
            break;
        }
    }
    CELL& c = cells[cell];
    c.frameVx = v[0];
    c.frameVy = v[1];
    c.frameVz = v[2];
    c.frameT = Limited(base[3], error[3], low[3], high[3]);
    for (int i = 0; i < channelCount; ++i) {
        const bool colour = smokeWeightedColour && IsColourChannel(channelIds[i]);
        if (colour && k.smokeSum <= kNoSmoke) {
            // As in passes 0 and 1: colour stays where no smoke arrives.
            second[i][cell] = first[i][cell];
            continue;
        }
        const float* weight = colour ? k.c : k.m;
        float value = 0.0f, correction = 0.0f, lowest = kHuge, highest = -kHuge;
        for (int j = 0; j < k.count; ++j) {
            const float sample = first[i][k.cell[j]];
            value += weight[j] * sample;
            correction += weight[j] * channelErrors[i][k.cell[j]];
            lowest = std::min(lowest, sample);
            highest = std::max(highest, sample);
        }
        second[i][cell] = Limited(value, correction, lowest, highest);
    }
}
