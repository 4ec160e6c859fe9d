#pragma once

// Two floats, x then y: a point of a curve in axis values or in the
// normalised space of a control, or a direction in either.
struct PointF {
    float x, y;
};

inline PointF operator+(PointF a, PointF b) { return {a.x + b.x, a.y + b.y}; }
inline PointF operator-(PointF a, PointF b) { return {a.x - b.x, a.y - b.y}; }
inline PointF operator*(PointF a, float f) { return {a.x * f, a.y * f}; }
inline bool operator==(PointF a, PointF b) { return a.x == b.x && a.y == b.y; }
