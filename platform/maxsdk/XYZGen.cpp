#include "platform/maxsdk/sdk/XYZGen.h"

#include <new>

namespace {

bool IsAxis(int axis)
{
    return axis >= 0 && axis < 3;
}

}  // namespace

float XYZGen::GetScl(int axis, TimeValue) const
{
    return IsAxis(axis) ? scale_[axis] : 0.0f;
}

void XYZGen::SetScl(int axis, float scale, TimeValue)
{
    if (IsAxis(axis))
        scale_[axis] = scale;
}

float XYZGen::GetAng(int axis, TimeValue) const
{
    return IsAxis(axis) ? angle_[axis] : 0.0f;
}

void XYZGen::SetAng(int axis, float angle, TimeValue)
{
    if (IsAxis(axis))
        angle_[axis] = angle;
}

void XYZGen::GetXYZ(ShadeContext& context, Point3& p, Point3& dp)
{
    Matrix3 placement;
    placement.SetScale(Point3(scale_[0], scale_[1], scale_[2]));
    placement.RotateX(angle_[0]);
    placement.RotateY(angle_[1]);
    placement.RotateZ(angle_[2]);
    p = SourcePoint(context) * placement;
    dp = Point3();
}

Point3 XYZGen::SourcePoint(ShadeContext& context) const
{
    switch (coordType_) {
    case XYZ_WORLD: return context.PointTo(context.P(), REF_WORLD);
    case XYZ_MAP_CHANNEL: return context.UVW(1);
    case XYZ_VERTEX_COLOR: return context.UVW(0);
    default: return context.PObj();
    }
}

ReferenceTarget* XYZGen::Clone(RemapDir&)
{
    auto* copy = new (std::nothrow) XYZGen;
    if (!copy)
        return nullptr;
    copy->coordType_ = coordType_;
    for (int axis = 0; axis < 3; ++axis) {
        copy->scale_[axis] = scale_[axis];
        copy->angle_[axis] = angle_[axis];
    }
    return copy;
}

XYZGen* GetNewDefaultXYZGen()
{
    return new (std::nothrow) XYZGen;
}
