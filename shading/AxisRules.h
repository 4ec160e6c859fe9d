#pragma once

#include <cmath>
#include <cstdint>

// The per-axis rules of the channel samplers. Every sampler is built for one
// combination of clamped and wrapping axes (the Clamp and Wrap policies
// below), so no wrap mode is tested per tap. A NaN coordinate reads as 0
// before anything becomes an integer: a float-to-int conversion of NaN, or of
// a value beyond int32, is undefined behaviour.

inline float NanToZero(float c) { return c == c ? c : 0.0f; }

// Nearest integer, halves away from zero, for a coordinate already known to
// lie well inside the int32 range. Rounds in double, as the foundation does,
// so 0.49999997 stays 0.
inline int32_t RoundHalfAway(float c) { return c >= 0.0f ? int32_t(c + 0.5) : int32_t(c - 0.5); }

// The nearest cell of a box sample; the wrap bits do not apply to it.
inline int32_t NearestCell(float c, int32_t n)
{
    c = NanToZero(c);
    const float last = float(n - 1);
    if (c <= 0.0f)
        return 0;
    if (c >= last)
        return n - 1;
    return RoundHalfAway(c);
}

// One axis of a trilinear lookup: the lower and upper cell and the fraction
// towards the upper one.
struct LinearTaps {
    int32_t lower, upper;
    float fraction;
};

// One axis of a quadratic lookup: one, two or three cells with their weights.
struct QuadraticTaps {
    int32_t cell[3];
    float weight[3];
    int count;
};

// The uniform quadratic B-spline at offset t in [0, 1) from the left face of
// the middle cell; the three weights sum to 1 (1/8, 3/4, 1/8 at t = 0.5).
inline void QuadraticWeights(float t, float weight[3])
{
    weight[0] = 0.5f + 0.5f * t * t - t;
    weight[1] = 0.5f + t - t * t;
    weight[2] = 0.5f * t * t;
}

// Beyond either border the value of the border cell holds.
struct Clamp {
    static LinearTaps Linear(float c, int32_t n)
    {
        const float last = float(n - 1);
        if (c > last)
            c = last;
        else if (!(c > 0.0f))  // also NaN
            c = 0.0f;
        LinearTaps taps;
        taps.lower = int32_t(c);
        taps.upper = taps.lower < n - 1 ? taps.lower + 1 : taps.lower;
        taps.fraction = c - float(taps.lower);
        return taps;
    }

    // Near a border the filter narrows to a linear blend of the two border
    // cells, so the result stays continuous and never reads outside.
    static QuadraticTaps Quadratic(float p, int32_t n)
    {
        QuadraticTaps taps;
        if (n <= 2) {
            taps.count = 1;
            taps.cell[0] = 0;
            taps.weight[0] = 1.0f;
            return taps;
        }
        p = NanToZero(p);
        if (p < 0.5f)
            return BorderPair(0, std::fmax(p, 0.0f));
        if (p >= float(n) - 1.5f)
            return BorderPair(n - 2, std::fmin(p - float(n - 2), 1.0f));
        const int32_t c = RoundHalfAway(p);
        taps.count = 3;
        taps.cell[0] = c - 1;
        taps.cell[1] = c;
        taps.cell[2] = c + 1;
        QuadraticWeights(p - (float(c) - 0.5f), taps.weight);
        return taps;
    }

private:
    static QuadraticTaps BorderPair(int32_t first, float t)
    {
        QuadraticTaps taps;
        taps.count = 2;
        taps.cell[0] = first;
        taps.cell[1] = first + 1;
        taps.weight[0] = 1.0f - t;
        taps.weight[1] = t;
        return taps;
    }
};

// The grid repeats along the axis: the neighbour of the last cell is cell 0.
struct Wrap {
    static LinearTaps Linear(float c, int32_t n)
    {
        const float size = float(n);
        c = std::fmod(c, size);
        if (c < 0.0f)
            c += size;
        if (!(c < size))  // NaN, or a tiny negative remainder that rounded up to n
            c = 0.0f;
        LinearTaps taps;
        taps.lower = int32_t(c);
        taps.upper = taps.lower < n - 1 ? taps.lower + 1 : 0;
        taps.fraction = c - float(taps.lower);
        return taps;
    }

    static QuadraticTaps Quadratic(float p, int32_t n)
    {
        const float size = float(n);
        if (p > size || p < 0.0f) {
            p = std::fmod(p, size);
            if (p < 0.0f)
                p += size;
        }
        p = NanToZero(p);  // NaN and infinite coordinates
        const int32_t c = RoundHalfAway(p);
        QuadraticTaps taps;
        taps.count = 3;
        if (p >= 1.0f && p <= size - 2.0f) {
            taps.cell[0] = c - 1;
            taps.cell[1] = c;
            taps.cell[2] = c + 1;
        } else {
            // within one cell of the seam
            taps.cell[0] = Modulo(c - 1, n);
            taps.cell[1] = Modulo(c, n);
            taps.cell[2] = Modulo(c + 1, n);
        }
        QuadraticWeights(p - (float(c) - 0.5f), taps.weight);
        return taps;
    }

private:
    static int32_t Modulo(int32_t i, int32_t n) { return ((i % n) + n) % n; }
};
