#pragma once

#include <cstdint>
#include <vector>

// An interpolating cubic spline over knots at the parameters 0, 1, ..,
// count - 1. Each knot carries its value and the Hermite coefficients of the
// unit interval that starts at it. The gradient control keeps its key
// positions in one spline and its red, green and blue in three more.
//
// Callers write knot values (SetValue) and then Build; evaluation between a
// write and the next Build uses stale coefficients. All arithmetic is single
// precision in a fixed order, so every caller gets the same numbers.
class CSpline {
public:
    enum Flags : uint8_t {
        kClosed = 1,    // the parameter wraps modulo count
        kMonotone = 2,  // tangents never overshoot the neighbouring values
        kClamp = 4,     // the parameter is clamped to [0, count - 1]
        kHoldEnds = 8,  // Inverse stays just outside [0, count - 1] past the ends
    };

    struct Knot {
        float a = 0.0f, b = 0.0f, c = 0.0f;  // cubic, quadratic, linear coefficient
        float v = 0.0f;                      // the value at the knot
    };

    explicit CSpline(uint8_t flags = 0) : flags(flags) {}
    virtual ~CSpline() = default;

    // Discards the knots and makes n knots of value 0 (n < 0 counts as 0).
    void Allocate(int n);
    void Clear();

    // Inserts a knot at index in [0, count] (anything else is ignored).
    void Insert(int index, float value, bool rebuild);
    // Removes the knot at index in [0, count) (anything else is ignored).
    void Remove(int index, bool rebuild);

    // Computes the coefficients of every knot from the values.
    void Build();

    float Tangent(int i) const;
    float Eval(float p) const;
    float Derivative(float p) const;
    // The parameter at which the spline takes value; meant for monotone
    // splines, found by bisection over [0, count - 1].
    float Inverse(float value) const;

    int Count() const { return int(knots.size()); }
    // Out-of-range indices read 0 and write nothing.
    float Value(int i) const { return InRange(i) ? knots[i].v : 0.0f; }
    void SetValue(int i, float value)
    {
        if (InRange(i))
            knots[i].v = value;
    }
    const Knot& KnotAt(int i) const { return knots[i]; }
    uint8_t GetFlags() const { return flags; }
    void SetFlags(uint8_t f) { flags = f; }

private:
    bool InRange(int i) const { return i >= 0 && i < Count(); }
    bool Has(uint8_t flag) const { return (flags & flag) != 0; }
    float WrapParameter(float p) const;
    float OutsideInverse(float value, bool beforeStart) const;

    std::vector<Knot> knots;
    uint8_t flags;
};
