#include <cmath>

#include "shading/CellCorners.h"
#include "shading/DisplacementModes.h"
#include "shading/VolumeShader.h"

using GlimraUtils::AColor;

using GlimraUtils::Vector;

namespace {

constexpr float kTextureStep = 0.01f;   // finite difference across a textured surface
constexpr float kBoxFaceStep = 0.1f;    // either side of the nearest cell face
constexpr float kJacobianScale = 0.01f;

Vector UnitAxis(int a) { return Vector(a == 0 ? 1.0f : 0.0f, a == 1 ? 1.0f : 0.0f, a == 2 ? 1.0f : 0.0f); }

double DotInDouble(const Vector& a, const Vector& b)
{
    return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}

// The axis on which p lies nearest to a face between two cells; ties go to
// the earlier axis.
int NearestFaceAxis(const Vector& p)
{
    int best = 0;
    float bestDistance = INFINITY;
    for (int a = 0; a < 3; ++a) {
        const float c = p[a];
        const float distance = std::fabs(c - std::floor(c) - 0.5f);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = a;
        }
    }
    return best;
}

}  // namespace

Vector& VolumeShader::SampleGradient(Vector& g, const Vector& q, const DisplacementSample* displacement, int slot,
                                     float time) const
{
    if (slot == kSurfaceSlot && Has(surfaceFromMap)) {
        g = TexturedSurfaceGradient(q, time);
        return g;
    }
    DisplacementSample d;
    Vector p = q;
    if (Has(displacementOn)) {
        if (displacement)
            d = *displacement;
        else
            SampleDisplacement(q, d);
        p = q + d.offset;
    }
    g = CentralDifferences(p, slot, time) * 0.5f;
    if (Has(displacementOn))
        g = DisplacementCorrected(g, q, d);
    return g;
}

// The sample itself is displaced as usual; only the map knows the surface.
Vector VolumeShader::TexturedSurfaceGradient(const Vector& q, float time) const
{
    const uint32_t surface = SampleFlags::Slot(kSurfaceSlot);
    const float s0 = SampleSlot(q, surface, kSurfaceSlot, time);
    Vector g;
    for (int a = 0; a < 3; ++a)
        g[a] = (SampleSlot(q + UnitAxis(a) * kTextureStep, surface, kSurfaceSlot, time) - s0) * 100.0f;
    return g;
}

// Twice the gradient at p, from undisplaced samples. A box-filtered slot is
// constant inside a cell, so only the jump across the nearest face says
// anything about its slope.
Vector VolumeShader::CentralDifferences(const Vector& p, int slot, float time) const
{
    const uint32_t undisplaced = SampleFlags::Slot(slot) | SampleFlags::kNoDisplacement;
    Vector g(0.0f, 0.0f, 0.0f);
    if (samplerMode == kBoxSampler && !Has(displacementOn)) {
        const int a = NearestFaceAxis(p);
        const Vector step = UnitAxis(a) * kBoxFaceStep;
        const float minus = SampleSlot(p - step, undisplaced, slot, time);
        g[a] = SampleSlot(p + step, undisplaced, slot, time) - minus;
        return g;
    }
    for (int a = 0; a < 3; ++a) {
        const float minus = SampleSlot(p - UnitAxis(a), undisplaced, slot, time);
        g[a] = SampleSlot(p + UnitAxis(a), undisplaced, slot, time) - minus;
    }
    return g;
}

// Adds the part of the displacement map's own slope that is orthogonal to g,
// so displaced surfaces shade with the normals of their displaced shape.
Vector VolumeShader::DisplacementCorrected(const Vector& g, const Vector& q, const DisplacementSample& d) const
{
    Vector jacobian[3] = {UnitAxis(0), UnitAxis(1), UnitAxis(2)};
    if (displacementGrid) {
        for (Vector& row : jacobian)
            row.MakeZero();
        const ptrdiff_t stride[3] = {1, ptrdiff_t(gridSize.x), ptrdiff_t(gridSize.x) * gridSize.y};
        ForEachCellCorner(q, gridSize, [&](const IntPoint& cell, ptrdiff_t index, float w) {
            for (int a = 0; a < 3; ++a)
                if (cell[a] < gridSize[a] - 1)
                    jacobian[a] += (displacementGrid[index + stride[a]] - displacementGrid[index]) * w;
        });
    }
    Vector h;
    for (int a = 0; a < 3; ++a) {
        const Vector r = d.texturePoint + jacobian[a] * kJacobianScale;
        const AColor t = SampleTexture(kRenderDisplacementMap, r, r);
        Vector change = displacement2D == kVectorDisplacement
                            ? Vector(t.r, t.g, t.b) * -displacementMultiplier - d.offset
                            : d.direction * (t.Average() * displacementMultiplier - d.amount);
        change[a] += kJacobianScale;
        h[a] = float(DotInDouble(change, g) / kJacobianScale);
    }
    const float n = Dot(g, g);
    if (n == 0.0f)
        return g;
    const float along = float(DotInDouble(g, h) / n);
    return g + (h - g * along);
}

void VolumeShader::HeatHazeBend(const Vector& q, Vector& u, float stepLength, float time) const
{
    Vector g;
    SampleGradient(g, q, nullptr, kSurfaceSlot, time);
    const float along = float(DotInDouble(g, u));
    const Vector across = g - u * along;
    const Vector bent = u + across * (heatHazeStrength * stepLength);
    const float lengthSquared = bent.LengthSquared();
    // A NaN channel value must not turn the ray into NaN: it then goes on straight.
    const Vector& kept = std::isfinite(lengthSquared) && lengthSquared > 0.0f ? bent : u;
    u = kept / kept.Length();
}
