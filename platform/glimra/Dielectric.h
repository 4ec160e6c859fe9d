#pragma once

#include "foundation/Vector.h"

// The optics of a smooth boundary between two clear media, for unit
// directions and a unit normal.
namespace GlimraUtils {

// The share of unpolarised light a boundary reflects, light arriving at
// cosI (the cosine to the normal on its own side) from a medium of index
// n1 into one of index n2; 1 past the critical angle.
float FresnelReflectance(float cosI, float n1, float n2);

// The mirror direction of d about n.
Vector Reflect(const Vector& d, const Vector& n);

// The direction d takes into the medium beyond, n facing d's side (d . n
// < 0) and eta = n1 / n2; false, out untouched, at total internal
// reflection.
bool Refract(const Vector& d, const Vector& n, float eta, Vector& out);

}  // namespace GlimraUtils
