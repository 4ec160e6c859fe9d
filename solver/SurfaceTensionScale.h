#pragma once

#include <cmath>

#include "foundation/cache/SolverParams.h"
#include "solver/LiquidDensity.h"

// Surface tension in N/m, the liquid's density in kg/m^3 (air's is 1) and
// the cell size in metres: the liquid's acceleration in cells/s^2 is
// sigma kappa |grad L| / (rho h^3) with the curvature and the gradient per
// cell. A setting at or below kMinSurfaceTension is off.
constexpr float kMinSurfaceTension = 0.01f;

// sigma / (rho h^3), 0 when surface tension is off.
inline float SurfaceTensionScale(const SolverParams& p)
{
    if (!(p.surfaceTension > kMinSurfaceTension) || !(p.cellSize > 0.0f))
        return 0.0f;
    const double h = p.cellSize;
    return float(double(p.surfaceTension) / (double(LiquidDensity(p)) * h * h * h));
}

// The longest step that resolves the shortest capillary waves, those of a
// cell: sqrt(rho_mean h^3 / (2 pi sigma)), with rho_mean the mean of the
// liquid's density and air's; 0 when surface tension is off.
inline float CapillaryStep(const SolverParams& p)
{
    const float scale = SurfaceTensionScale(p);
    if (!(scale > 0.0f))
        return 0.0f;
    const double density = LiquidDensity(p), meanShare = (density + 1.0) / (2.0 * density);
    return float(std::sqrt(meanShare / (2.0 * M_PI * double(scale))));
}
