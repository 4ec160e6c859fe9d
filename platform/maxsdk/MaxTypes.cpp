#include "platform/maxsdk/sdk/MaxTypes.h"

#include <algorithm>
#include <cmath>
#include <limits>

float Point3::Length() const { return std::sqrt(x * x + y * y + z * z); }

Point3 Normalize(const Point3& p)
{
    float length = p.Length();
    return length > 0 ? p * (1 / length) : p;
}

Matrix3::Matrix3() : rows_{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}} {}

void Matrix3::SetScale(const Point3& s)
{
    rows_[0] = {s.x, 0, 0};
    rows_[1] = {0, s.y, 0};
    rows_[2] = {0, 0, s.z};
}

Point3 Matrix3::PointTransform(const Point3& p) const
{
    return rows_[0] * p.x + rows_[1] * p.y + rows_[2] * p.z + rows_[3];
}

Point3 Matrix3::VectorTransform(const Point3& v) const { return rows_[0] * v.x + rows_[1] * v.y + rows_[2] * v.z; }

void Box3::Init()
{
    float big = std::numeric_limits<float>::max();
    pmin = {big, big, big};
    pmax = {-big, -big, -big};
}

Box3& Box3::operator+=(const Point3& p)
{
    pmin = {std::min(pmin.x, p.x), std::min(pmin.y, p.y), std::min(pmin.z, p.z)};
    pmax = {std::max(pmax.x, p.x), std::max(pmax.y, p.y), std::max(pmax.z, p.z)};
    return *this;
}
