#pragma once

#include <cstdint>
#include <vector>

// The host's value types: time, class identities, points, boxes, matrices
// and the growable table.

using TimeValue = int32_t;
using SClass_ID = uint32_t;
using ULONG = uint32_t;
using DWORD_PTR = uintptr_t;

constexpr TimeValue TIME_TICKSPERSEC = 4800;
constexpr TimeValue TIME_NegInfinity = INT32_MIN;
constexpr TimeValue TIME_PosInfinity = INT32_MAX;

// Super class ids the plug-in names.
constexpr SClass_ID GEOMOBJECT_CLASS_ID = 0x10, LIGHT_CLASS_ID = 0x30, HELPER_CLASS_ID = 0x50,
                    REF_MAKER_CLASS_ID = 0x100, TEXMAP_CLASS_ID = 0xC10, RENDERER_CLASS_ID = 0xF00,
                    ATMOSPHERIC_CLASS_ID = 0x1010;

class Class_ID {
public:
    constexpr Class_ID() = default;
    constexpr Class_ID(ULONG a, ULONG b) : a_(a), b_(b) {}
    constexpr ULONG PartA() const { return a_; }
    constexpr ULONG PartB() const { return b_; }
    constexpr bool operator==(const Class_ID&) const = default;

private:
    ULONG a_ = 0xFFFFFFFF;
    ULONG b_ = 0xFFFFFFFF;
};

// The id of an interface a scene object may offer.
struct Interface_ID {
    ULONG a, b;
    constexpr bool operator==(const Interface_ID&) const = default;
};

class Interval {
public:
    constexpr Interval() = default;
    constexpr Interval(TimeValue start, TimeValue end) : start_(start), end_(end) {}
    constexpr TimeValue Start() const { return start_; }
    constexpr TimeValue End() const { return end_; }
    constexpr bool InInterval(TimeValue t) const { return start_ <= t && t <= end_; }
    constexpr bool operator==(const Interval&) const = default;

private:
    TimeValue start_ = TIME_NegInfinity;
    TimeValue end_ = TIME_PosInfinity;
};

struct Point3 {
    float x = 0, y = 0, z = 0;
    constexpr Point3() = default;
    constexpr Point3(float px, float py, float pz) : x(px), y(py), z(pz) {}
    constexpr Point3 operator+(const Point3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Point3 operator-(const Point3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Point3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr bool operator==(const Point3&) const = default;
    // Cross product.
    constexpr Point3 operator^(const Point3& o) const
    {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
    constexpr float operator%(const Point3& o) const { return x * o.x + y * o.y + z * o.z; }
    float Length() const;
};

Point3 Normalize(const Point3& p);

// A pixel position: x to the right, y downwards.
struct IPoint2 {
    int x = 0, y = 0;
};

// A 4 x 3 affine matrix: three axis rows and a translation row; points are
// row vectors, p' = p * M.
class Matrix3 {
public:
    Matrix3();  // identity
    const Point3& GetRow(int i) const { return rows_[i]; }
    void SetRow(int i, const Point3& row) { rows_[i] = row; }
    Point3 GetTrans() const { return rows_[3]; }
    void SetTrans(const Point3& t) { rows_[3] = t; }
    void SetScale(const Point3& s);
    // Follows the matrix by a rotation of angle radians about an axis.
    void RotateX(float angle);
    void RotateY(float angle);
    void RotateZ(float angle);
    Point3 PointTransform(const Point3& p) const;
    // The axis rows alone: a direction, not moved by the translation.
    Point3 VectorTransform(const Point3& v) const;
    bool operator==(const Matrix3&) const = default;

private:
    Point3 rows_[4];
};

inline Point3 operator*(const Point3& p, const Matrix3& m) { return m.PointTransform(p); }
// a then b: p * (a * b) = (p * a) * b.
Matrix3 operator*(const Matrix3& a, const Matrix3& b);
// The inverse of the affine matrix; a singular one gives the identity.
Matrix3 Inverse(const Matrix3& m);
// v through the three axis rows alone.
Point3 VectorTransform(const Matrix3& m, const Point3& v);

class Box3 {
public:
    Box3() { Init(); }
    Box3(const Point3& lo, const Point3& hi) : pmin(lo), pmax(hi) {}
    // Empty: grows from the first point it includes.
    void Init();
    bool IsEmpty() const { return pmin.x > pmax.x || pmin.y > pmax.y || pmin.z > pmax.z; }
    Box3& operator+=(const Point3& p);
    Point3 pmin, pmax;
};

// The host's table: a growable array counted in ints.
template <class T>
class Tab {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    void SetCount(int n) { items_.resize(n > 0 ? n : 0); }
    void ZeroCount() { items_.clear(); }
    // Appends n items; answers the index of the first.
    int Append(int n, const T* items)
    {
        int at = Count();
        for (int i = 0; i < n; ++i)
            items_.push_back(items[i]);
        return at;
    }
    T& operator[](int i) { return items_[i]; }
    const T& operator[](int i) const { return items_[i]; }
    T* Addr(int i) { return items_.data() + i; }

private:
    std::vector<T> items_;
};
