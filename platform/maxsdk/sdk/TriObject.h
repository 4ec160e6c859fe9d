#pragma once

#include "platform/maxsdk/sdk/Animatable.h"
#include "platform/maxsdk/sdk/Mesh.h"

// A scene object that is one triangle mesh: what geometric objects convert
// to for those who read their triangles.
class TriObject : public Object {
public:
    Class_ID ClassID() override { return triObjectClassID; }
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
    Mesh& GetMesh() { return mesh; }
    // The mesh travels with the scene file; a load refuses counts past the
    // chunk's end, corners past the vertices and vertices not finite.
    IOResult Save(ISave* save) override;
    IOResult Load(ILoad* load) override;
    Mesh mesh;
};
