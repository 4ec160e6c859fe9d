/*
 * Gives a map the point at which to sample: SourcePoint picks the coordinates coordType_ asks for,
 * and GetXYZ carries them through placement_. That matrix is derived from the scales and angles,
 * so SetScl and SetAng rebuild it after each change and shading only has to multiply. The time
 * arguments are ignored: one scale and one angle for an axis hold at all times.
 */
#include "platform/maxsdk/sdk/XYZGen.h"

#include <new>

namespace {

bool IsAxis(int axis)
{
    return axis >= 0 && axis < 3;
}

// The generator's part of a map's dialog: which generator it shows. Its
// coordinates have no controls in this host.
class XYZGenDlg final : public ParamDlg {
public:
    explicit XYZGenDlg(XYZGen* generator) : generator_(generator) {}
    Class_ID ClassID() override { return STDXYZGEN_CLASS_ID; }
    void SetThing(ReferenceTarget* thing) override
    {
        // Null or a thing of another type leaves the current generator in place.
        if (auto* generator = dynamic_cast<XYZGen*>(thing))
            generator_ = generator;
    }
    ReferenceTarget* GetThing() override { return generator_; }
    void ReloadDialog() override {}

private:
    XYZGen* generator_;
};

}  // namespace

ParamDlg* XYZGen::CreateParamDlg(HWND, IMtlParams*)
{
    return new XYZGenDlg(this);
}

// An axis outside 0 to 2 reads as 0, and SetScl ignores it.
float XYZGen::GetScl(int axis, TimeValue) const
{
    return IsAxis(axis) ? scale_[axis] : 0.0f;
}

void XYZGen::SetScl(int axis, float scale, TimeValue)
{
    if (IsAxis(axis))
        scale_[axis] = scale;
    UpdatePlacement();
}

float XYZGen::GetAng(int axis, TimeValue) const
{
    return IsAxis(axis) ? angle_[axis] : 0.0f;
}

void XYZGen::SetAng(int axis, float angle, TimeValue)
{
    if (IsAxis(axis))
        angle_[axis] = angle;
    UpdatePlacement();
}

void XYZGen::GetXYZ(ShadeContext& context, Point3& p, Point3& dp)
{
    p = SourcePoint(context) * placement_;
    dp = Point3();
}

// Starts from a fresh matrix, since the rotations are added to what is there: setting an angle of
// 0.5 twice must give 0.5, not 1. The scale comes before the turns about X, Y and Z, so it acts
// along the source's own axes.
void XYZGen::UpdatePlacement()
{
    placement_ = Matrix3();
    placement_.SetScale(Point3(scale_[0], scale_[1], scale_[2]));
    placement_.RotateX(angle_[0]);
    placement_.RotateY(angle_[1]);
    placement_.RotateZ(angle_[2]);
}

Point3 XYZGen::SourcePoint(ShadeContext& context) const
{
    switch (coordType_) {
    case XYZ_WORLD: return context.PointTo(context.P(), REF_WORLD);
    // Channel 1 holds the map coordinates and channel 0 the vertex colours; an unlisted type falls
    // back to object space.
    case XYZ_MAP_CHANNEL: return context.UVW(1);
    case XYZ_VERTEX_COLOR: return context.UVW(0);
    default: return context.PObj();
    }
}

// Copies the finished placement_ along with the values it came from, so the copy needs no rebuild.
// Returns null when memory runs out.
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
    copy->placement_ = placement_;
    return copy;
}

XYZGen* GetNewDefaultXYZGen()
{
    return new (std::nothrow) XYZGen;
}
