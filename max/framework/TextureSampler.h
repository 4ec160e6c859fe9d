#pragma once

#include "platform/maxsdk/sdk/Mesh.h"
#include "platform/maxsdk/sdk/ShadeContext.h"

// The plug-in's shading context for texture maps evaluated outside a
// renderer: at grid cells, particles and volume samples. A plain record of
// the point, its transforms and an optional mesh face for mapping
// coordinates; lights and frame conversions go to a wrapped context when
// there is one. It owns nothing it points at; one thread uses it at a time.
class TextureSampler : public ShadeContext {
public:
    TextureSampler();

    // The mapping coordinates (or, with a mesh face, barycentric
    // coordinates), the point and the time in one call.
    void SetPoint(const Point3& uvwSource, const Point3& position, TimeValue time);

    Class_ID ClassID() override { return Class_ID(0, 0); }
    bool InMtlEditor() override { return true; }
    int Antialias() override { return 0; }
    int ProjType() override { return 1; }
    TimeValue CurTime() override { return time; }
    int NodeID() override;
    INode* Node() override { return sampledNode; }
    Object* GetEvalObject() override { return object; }
    Point3 BarycentricCoords() override { return {}; }
    int FaceNumber() override { return 0; }
    Point3 Normal() override { return surfaceNormal; }
    void SetNormal(const Point3& n) override { surfaceNormal = n; }
    Point3 OrigNormal() override { return Normal(); }
    Point3 GNormal() override { return surfaceNormal; }
    Point3 V() override { return viewDir; }
    void SetView(const Point3& v) override { viewDir = v; }
    Point3 OrigView() override { return V(); }
    Point3 P() override;
    Point3 PObj() override;
    Box3 ObjectBox() override { return Box3(Point3(0, 0, 0), Point3(1, 1, 1)); }
    Point3 PObjRelBox() override;
    Point3 UVW(int channel = 1) override;
    Point3 PointTo(const Point3& p, RefFrame frame) override;
    Point3 PointFrom(const Point3& p, RefFrame frame) override;
    Point3 VectorTo(const Point3& v, RefFrame frame) override;
    Point3 VectorFrom(const Point3& v, RefFrame frame) override;

    INode* sampledNode = nullptr;
    Object* object = nullptr;
    ShadeContext* inner = nullptr;
    Point3 surfaceNormal;
    Point3 viewDir;
    Point3 uvwSource;
    Point3 position;
    const Matrix3* positionTransform = nullptr;
    const Matrix3* objectTransform = nullptr;
    Box3 objectBox{Point3(0, 0, 0), Point3(1, 1, 1)};
    const Mesh* mesh = nullptr;
    int face = -1;
    TimeValue time = 0;
};
