#pragma once

// A colour with alpha, as texture maps return it.
struct AColor {
    float r, g, b, a;

    AColor() = default;
    AColor(float r, float g, float b, float a) : r(r), g(g), b(b), a(a) {}

    // The mean of the three colour components, the way a map's colour is
    // read as one scalar.
    float Average() const { return (r + g + b) * 0.33333334f; }
};
