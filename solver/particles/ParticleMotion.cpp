// Particles move through the grid in cell coordinates: the integer part of a
// position is the cell, the fraction its place inside. These are the grid's
// side of that: finding a cell and interpolating the velocity at a point.
#include "solver/FluidCore.h"

CFluidCore::CELL* CFluidCore::CellAt(int x, int y, int z)
{
    if (cells == nullptr || x < 0 || y < 0 || z < 0 || x >= gridSize.x || y >= gridSize.y || z >= gridSize.z)
        return nullptr;
    return cells + IntPoint(x, y, z).LinearIndex(gridSize);
}

bool CFluidCore::SampleVelocity(const GlimraUtils::Vector& point, GlimraUtils::Vector& out) const
{
    out = GlimraUtils::Vector(0.0f, 0.0f, 0.0f);
    const float p[3] = {point.x, point.y, point.z};
    const int extent[3] = {gridSize.x, gridSize.y, gridSize.z};
    int base[3];
    float f[3];
    for (int axis = 0; axis < 3; ++axis) {
        // The cell is the position truncated toward zero; comparing first
        // keeps a huge or non-finite position from reaching the conversion.
        if (cells == nullptr || !(p[axis] > -1.0f && p[axis] < float(extent[axis])))
            return false;
        base[axis] = int(p[axis]);
        // Just below the low face the point takes the border cell's value
        // rather than an extrapolation with a negative weight.
        f[axis] = p[axis] > 0.0f ? p[axis] - float(base[axis]) : 0.0f;
    }
    const int start = IntPoint(base[0], base[1], base[2]).LinearIndex(gridSize);
    int corner[8];
    corner[0] = start;
    corner[1] = Neighbour(start, 3);
    corner[2] = Neighbour(start, 4);
    corner[3] = Neighbour(corner[1], 4);
    for (int k = 0; k < 4; ++k)
        corner[k + 4] = Neighbour(corner[k], 5);
    const float gx[2] = {1.0f - f[0], f[0]};
    const float gy[2] = {1.0f - f[1], f[1]};
    const float gz[2] = {1.0f - f[2], f[2]};
    for (int k = 0; k < 8; ++k) {
        const float w = gx[k & 1] * gy[(k >> 1) & 1] * gz[k >> 2];
        const CELL& c = cells[corner[k]];
        out.x += w * c.vx;
        out.y += w * c.vy;
        out.z += w * c.vz;
    }
    return true;
}

bool CFluidCore::SampleVelocity(const BaseParticle& particle, GlimraUtils::Vector& out) const
{
    return SampleVelocity(GlimraUtils::Vector(particle.position[0], particle.position[1], particle.position[2]), out);
}
