#pragma once

#include "foundation/Color.h"

// The CIE XYZ tristimulus values of black-body radiation at a temperature in
// kelvin: Planck's law over 400 to 690 nm in 10 nm steps, weighted by
// Gaussian fits of the colour-matching functions. X, Y and Z go to r, g and
// b of `out`, which is returned. Below 499.5 K (and for a NaN) the colour is
// black; from 9999.5 K up it is that of 9999 K. Each whole kelvin is
// computed at that kelvin, once per process, so the result never depends on
// which caller came first. Safe from any number of threads.
GlimraUtils::Color& BlackbodyXYZ(float kelvin, GlimraUtils::Color& out);

// Converts an XYZ colour in place to linear RGB and clamps negative
// components to 0. With rescale non-zero a colour that is not all zero is
// then scaled so that its average is 683 times the input Y.
void XYZToRGB(GlimraUtils::Color& c, int rescale);
