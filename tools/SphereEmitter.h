#pragma once

#include "foundation/IntPoint.h"
#include "foundation/Vector.h"

class IFluidCore;

// A spherical emitter of fuel, heat and smoke, in the cells of the grid the
// run starts with. Inside the sphere the values fall off from the full
// amounts at the centre to nothing at the radius. The run starts with the
// sphere full; from then on the emitter restores what its cells lack at a
// rate per second, so that what it brings in does not depend on how many
// steps the solver takes. The scene runner, the plume benchmark and the
// scene helper of tools/helpers share it.
struct SphereEmitter {
    // Without a centre of its own the emitter sits in the middle of the
    // grid's floor area, a tenth of the way up.
    bool hasCenter = false;
    GlimraUtils::Vector center{0.0f, 0.0f, 0.0f};
    float radius = 8.0f;
    float temperature = 1500.0f;  // kelvin
    float fuel = 1.0f;
    float smoke = 1.0f;
    // Per second, the share of what the sphere lacks that the emitter puts
    // back: dv/dt = rate (value - v) below the emitter's value. A step of
    // 1 / rate seconds or longer restores the sphere fully.
    float rate = 30.0f;
};

// Gives an emitter without a centre of its own the default one in a grid of
// this size.
void PlaceEmitter(SphereEmitter& emitter, const IntPoint& gridSize);

// True when some cell centre of a grid of this size lies inside the
// emitter's bounding distance: the nearest point of the grid's box is within
// the radius.
bool EmitterReachesGrid(const SphereEmitter& emitter, const IntPoint& gridSize);

// Raises every channel of the sphere's cells to the emitter's values: the
// starting state.
void FillSphere(IFluidCore& solver, const SphereEmitter& emitter);

// The emitter's work over the given seconds of simulated time (the step that
// follows a step hand-off).
void FeedSphere(IFluidCore& solver, const SphereEmitter& emitter, float seconds);

// The share of what the sphere lacks that the emitter restores over the
// given seconds: 1 fills it.
float RestoredShare(const SphereEmitter& emitter, float seconds);

// The emitter's work in one cell (x, y, z) of the solver's grid: each channel
// below the emitter's value is raised by share of its shortfall. Cells apart
// may be fed on several threads at once.
void FeedCell(IFluidCore& solver, const SphereEmitter& emitter, const IntPoint& at, float share);
