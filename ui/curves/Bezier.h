#pragma once

#include <cstdint>

#include "foundation/iArray.h"
#include "ui/curves/PointF.h"

// A piecewise cubic Bezier curve evaluated as a function y(x): the curve of
// the diagram control. Points come in triples, one per key k: 3k is the
// in-handle, 3k + 1 the key, 3k + 2 the out-handle; keys run by increasing x.
// Segment s (a key index with a next key) has the control points P[s] ..
// P[s + 3]. Every operation that needs triples gives its neutral result
// (0, a zero vector, -1 or no change) when the count is not a multiple of 3.
//
// Evaluation is single precision in a fixed order (de Casteljau on x and y
// separately), so the shader, the texture maps and the stand-alone plug-ins
// all get the same numbers.
class Bezier {
public:
    enum PointFlags : uint32_t {
        kSmooth = 1,  // on a key: its two handles stay opposite and collinear
    };

    // Stored as 12 raw bytes in the diagram file.
    struct Point {
        float x = 0.0f;
        float y = 0.0f;
        uint32_t flags = kSmooth;
    };

    // When set, every editing operation keeps in-handle x <= key x <=
    // out-handle x and keeps handles from passing the neighbouring keys, so
    // the curve stays a function of x. The owner sets it.
    bool IsConstrained() const { return constrained; }
    void SetConstrained(bool on) { constrained = on; }

    // y at x; linear along the end handles outside the keys. 0 for an empty
    // curve.
    float Eval(float x) const;
    // The point at global parameter t (t = k is key k); for drawing.
    PointF EvalAtParam(float t) const;
    // Derivative of segment s at t; before the first key (s < 1) and after
    // the last one, the direction of the end handle.
    PointF Tangent(int segment, float t) const;

    // Adds a key at p (y taken from the curve itself when onCurve). Returns
    // the new key's index; 0 when not constrained; -1 when the count is not a
    // multiple of 3 or the curve has no key.
    int AddKey(PointF p, bool onCurve);
    // Moves point i within the constraints (out of range: nothing).
    void SetPoint(int i, PointF p);
    // Limits a proposed x move of point i; returns whether dx was changed.
    bool ClampMove(int i, float& dx) const;
    // Shortens handle i along its own direction so that it does not pass the
    // neighbouring key; returns whether it changed.
    bool ClampTangent(int i);
    // Sets each key's smooth bit from the shape of its two handles.
    void UpdateSmoothFlags();

    int Count() const { return points.Count(); }
    iArray<Point> points{0, 4};

private:
    enum class Region { kBefore, kAfter, kInside };
    struct Place {
        Region region;
        int segment;  // the key that starts the segment, when inside
        float t;      // local parameter in the segment, when inside
    };

    bool HasTriples() const { return Count() > 0 && Count() % 3 == 0; }
    Place Locate(float x) const;
    int FindSegment(float x) const;
    float BisectSegment(int s, float x) const;
    PointF SegmentPoint(int s, float t) const;
    float EndLine(int key, int handle, float x) const;
    float LimitKeyX(int key, float x) const;
    void MoveKey(int key, PointF p);
    void MoveHandle(int i, PointF p);
    void InsertTriple(int index, PointF in, PointF key, PointF out);

    bool constrained = false;
};
