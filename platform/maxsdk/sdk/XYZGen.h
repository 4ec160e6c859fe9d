#pragma once

#include "platform/maxsdk/sdk/Animatable.h"
#include "platform/maxsdk/sdk/ParamDlg.h"
#include "platform/maxsdk/sdk/ShadeContext.h"

// The super class of 3-D coordinate generators, and the class of the
// standard one.
constexpr SClass_ID XYZGEN_CLASS_ID = 0xC30;
constexpr Class_ID STDXYZGEN_CLASS_ID(0x100, 0);

// Where a generator takes its point from.
enum XYZCoordType { XYZ_OBJECT = 0, XYZ_MAP_CHANNEL = 1, XYZ_VERTEX_COLOR = 2, XYZ_WORLD = 3 };

// The 3-D coordinates a texture map reads at a shade context: the point in
// the chosen frame, scaled per axis, then rotated about x, y and z by the
// generator's angles (radians). Values are the same at every time.
class XYZGen : public ReferenceTarget {
public:
    SClass_ID SuperClassID() override { return XYZGEN_CLASS_ID; }
    Class_ID ClassID() override { return STDXYZGEN_CLASS_ID; }

    int GetCoordSystem() const { return coordType_; }
    void SetCoordSystem(int type) { coordType_ = type; }
    // Axis 0, 1 or 2; other axes read 0 and set nothing.
    float GetScl(int axis, TimeValue = 0) const;
    void SetScl(int axis, float scale, TimeValue = 0);
    float GetAng(int axis, TimeValue = 0) const;
    void SetAng(int axis, float angle, TimeValue = 0);
    // The point, and its change across the sample (zero here).
    void GetXYZ(ShadeContext& context, Point3& p, Point3& dp);
    void Update(TimeValue, Interval&) {}
    ReferenceTarget* Clone(RemapDir& remap) override;
    // The generator's part of a map's dialog, showing this generator.
    ParamDlg* CreateParamDlg(HWND owner, IMtlParams* params);

private:
    Point3 SourcePoint(ShadeContext& context) const;
    // Rebuilt by every change of scale or angle, so a lookup on a render
    // thread only reads it.
    void UpdatePlacement();

    int coordType_ = XYZ_OBJECT;
    float scale_[3] = {1, 1, 1};
    float angle_[3] = {0, 0, 0};
    Matrix3 placement_;
};

// A new standard generator with its defaults; the caller references it.
XYZGen* GetNewDefaultXYZGen();
