/*
 * Does component-wise arithmetic on colours held as plain floats. Sums may exceed 1 and
 * differences may fall below 0, since only WhiteComplement limits its result. The compound
 * operators change their left side and return it, so they can be chained; the free operators leave
 * both operands alone and return a new colour.
 */
#pragma once

#include <algorithm>

namespace GlimraUtils {

// Three floats r, g, b. Default construction leaves the components unset.
struct Color {
    float r, g, b;

    Color() = default;
    Color(float r, float g, float b) : r(r), g(g), b(b) {}

    Color& operator*=(float f)
    {
        r *= f;
        g *= f;
        b *= f;
        return *this;
    }

    Color& operator*=(const Color& c)
    {
        r *= c.r;
        g *= c.g;
        b *= c.b;
        return *this;
    }

    Color& operator+=(const Color& c)
    {
        r += c.r;
        g += c.g;
        b += c.b;
        return *this;
    }

    void MakeWhite() { r = g = b = 1.0f; }

    float Sum() const { return r + g + b; }

    float Average() const { return (r + g + b) * 0.33333334f; }

    // What white light keeps after passing this colour as a filter.
    Color WhiteComplement() const
    {
        // A component above 1 gives 0 instead of a negative share: (0.25, 1, 1.5) becomes (0.75,
        // 0, 0).
        return Color(std::max(0.0f, 1.0f - r), std::max(0.0f, 1.0f - g), std::max(0.0f, 1.0f - b));
    }
};

inline Color operator+(const Color& a, const Color& b) { return Color(a.r + b.r, a.g + b.g, a.b + b.b); }
inline Color operator-(const Color& a, const Color& b) { return Color(a.r - b.r, a.g - b.g, a.b - b.b); }
inline Color operator*(const Color& a, const Color& b) { return Color(a.r * b.r, a.g * b.g, a.b * b.b); }
inline Color operator*(const Color& a, float f) { return Color(a.r * f, a.g * f, a.b * f); }
inline Color operator*(float f, const Color& a) { return a * f; }

}  // namespace GlimraUtils
