#include "platform/maxsdk/sdk/SimpleObject.h"

#include "platform/maxsdk/sdk/GraphicsWindow.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/TriObject.h"
#include "platform/maxsdk/sdk/ViewExp.h"

SimpleObject2::~SimpleObject2()
{
    if (pblock2)
        pblock2->DeleteThis();
}

ReferenceTarget* SimpleObject2::GetReference(int i) { return i == 0 ? pblock2 : nullptr; }

void SimpleObject2::SetReference(int i, ReferenceTarget* target)
{
    if (i != 0)
        return;
    pblock2 = static_cast<IParamBlock2*>(target);
    if (pblock2)
        pblock2->SetOwner(this);
}

IParamBlock2* SimpleObject2::GetParamBlockByID(BlockID id)
{
    return pblock2 && pblock2->GetDesc()->ID() == id ? pblock2 : nullptr;
}

void SimpleObject2::MakeParamBlock(const ParamBlockDesc2& desc) { ReplaceReference(0, new IParamBlock2(desc, this)); }

void SimpleObject2::GetLocalBoundBox(TimeValue, INode*, ViewExp*, Box3& box)
{
    box.Init();
    for (const Point3& p : mesh.verts)
        box += p;
}

void SimpleObject2::GetWorldBoundBox(TimeValue t, INode* node, ViewExp*, Box3& box)
{
    box.Init();
    Matrix3 tm = node ? node->GetNodeTM(t) : Matrix3();
    for (const Point3& p : mesh.verts)
        box += tm.PointTransform(p);
}

int SimpleObject2::Display(TimeValue t, INode* node, ViewExp* view, int)
{
    GraphicsWindow* window = view ? view->getGW() : nullptr;
    if (!window)
        return 0;
    BuildMesh(t);
    const Matrix3 tm = node ? node->GetObjectTM(t) : Matrix3();
    const auto count = DWORD(mesh.verts.size());
    for (const Face& face : mesh.faces) {
        if (face.v[0] >= count || face.v[1] >= count || face.v[2] >= count)
            continue;
        Point3 outline[4];
        for (int k = 0; k < 4; ++k)
            outline[k] = tm.PointTransform(mesh.verts[face.v[k % 3]]);
        window->polyline(4, outline);
    }
    return 0;
}

int SimpleObject2::CanConvertToType(Class_ID id) { return id == triObjectClassID || id == ClassID() ? 1 : 0; }

Object* SimpleObject2::ConvertToType(TimeValue t, Class_ID id)
{
    if (id == ClassID())
        return this;
    if (!(id == triObjectClassID))
        return nullptr;
    BuildMesh(t);
    auto* tri = new TriObject;
    tri->mesh.verts = mesh.verts;
    tri->mesh.faces = mesh.faces;
    return tri;
}
