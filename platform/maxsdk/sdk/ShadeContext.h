#pragma once

#include <cstdint>

#include "foundation/AColor.h"
#include "platform/maxsdk/sdk/MaxTypes.h"

class INode;
class LightDesc;
class Object;
class RenderGlobalContext;

// The frames PointTo and its kin convert between.
enum RefFrame { REF_CAMERA = 0, REF_WORLD = 1, REF_OBJECT = 2 };
// What a shade context is asked for: a colour, or a shadow's transmittance.
enum ShadeMode { SCMODE_NORMAL = 0, SCMODE_SHADOW = 1 };

// Where and when a texture map is evaluated. The host's renderers derive
// their own; this one answers what its fields hold, and neutral values for
// the rest.
class ShadeContext {
public:
    virtual ~ShadeContext() = default;
    virtual Class_ID ClassID() { return Class_ID(0, 0); }
    virtual bool InMtlEditor() { return false; }
    virtual int Antialias() { return 0; }
    virtual int ProjType() { return 0; }
    virtual TimeValue CurTime() { return t; }
    virtual int NodeID() { return -1; }
    virtual INode* Node() { return node; }
    virtual Object* GetEvalObject() { return nullptr; }
    virtual Point3 BarycentricCoords() { return {}; }
    virtual int FaceNumber() { return 0; }
    virtual Point3 Normal() { return normal; }
    virtual void SetNormal(const Point3& n) { normal = n; }
    virtual Point3 OrigNormal() { return Normal(); }
    virtual Point3 GNormal() { return normal; }
    virtual float Curve() { return 0; }
    virtual Point3 V() { return view; }
    virtual void SetView(const Point3& v) { view = v; }
    virtual Point3 OrigView() { return V(); }
    virtual Point3 ReflectVector() { return {0, 0, 1}; }
    virtual Point3 RefractVector(float) { return {0, 0, 1}; }
    virtual void SetIOR(float) {}
    virtual float GetIOR() { return 1.0f; }
    virtual Point3 CamPos() { return {}; }
    // The point in camera space, and in the object's own space.
    virtual Point3 P() { return p; }
    virtual Point3 DP() { return {}; }
    virtual Point3 PObj() { return pObj; }
    virtual Point3 DPObj() { return {}; }
    virtual Box3 ObjectBox() { return Box3(Point3(0, 0, 0), Point3(1, 1, 1)); }
    virtual Point3 PObjRelBox() { return PObj(); }
    virtual Point3 DPObjRelBox() { return {}; }
    virtual Point3 UVW(int = 1) { return uvw; }
    virtual Point3 DUVW(int = 1) { return {}; }
    virtual void DPdUVW(Point3 dP[3], int = 1) { dP[0] = dP[1] = dP[2] = Point3(); }
    virtual int BumpBasisVectors(Point3*, int, int) { return 0; }
    virtual bool IsSuperSampleOn() { return false; }
    virtual bool IsTextureSuperSampleOn() { return false; }
    virtual int GetNSuperSample() { return 0; }
    virtual float GetSampleSizeScale() { return 1.0f; }
    virtual Point3 UVWNormal(int = 1) { return {0, 0, 1}; }
    virtual float RayDiam() { return DP().Length(); }
    virtual float RayConeAngle() { return 0; }
    virtual GlimraUtils::AColor EvalEnvironMap(const Point3&) { return GlimraUtils::AColor(0, 0, 0, 1); }
    virtual float CamNearRange() { return 0; }
    virtual float CamFarRange() { return 0; }
    virtual Point3 PointTo(const Point3& p, RefFrame) { return p; }
    virtual Point3 PointFrom(const Point3& p, RefFrame) { return p; }
    virtual Point3 VectorTo(const Point3& v, RefFrame) { return v; }
    virtual Point3 VectorFrom(const Point3& v, RefFrame) { return v; }
    virtual void SetGBufferID(int id) { gbufId = id; }
    virtual GlimraUtils::AColor EvalGlobalEnvironMap(const Point3&) { return GlimraUtils::AColor(0, 0, 0, 0); }
    virtual int Execute(int, uintptr_t = 0, uintptr_t = 0, uintptr_t = 0) { return 0; }
    // Light i of the nLights that light the point; null past them.
    virtual LightDesc* Light(int) { return nullptr; }

    TimeValue t = 0;
    Point3 p, pObj, uvw, normal{0, 0, 1}, view{0, 0, -1};
    INode* node = nullptr;
    bool doMaps = true;
    bool filterMaps = true;
    int mtlNum = 0;
    int gbufId = 0;
    int mode = SCMODE_NORMAL;
    // The frame's shared context; null outside a render.
    RenderGlobalContext* globContext = nullptr;
    int nLights = 0;
    // 0 for a camera ray, one more for each bounce.
    int rayLevel = 0;
    bool shadow = true;
};
