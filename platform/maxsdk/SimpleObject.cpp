/*
 * Gives mesh-based objects their parameter block, bounds, conversion, drawing and picking. Each
 * operation that needs geometry first calls BuildMesh for the asked time and then reads the shared
 * mesh member, so the mesh holds whatever time was asked for last. The parameter block sits in
 * reference slot 0 and is deleted with the object.
 */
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
    // The cast is unchecked, so slot 0 must be given a parameter block or null.
    pblock2 = static_cast<IParamBlock2*>(target);
    if (pblock2)
        pblock2->SetOwner(this);
}

IParamBlock2* SimpleObject2::GetParamBlockByID(BlockID id)
{
    return pblock2 && pblock2->GetDesc()->ID() == id ? pblock2 : nullptr;
}

void SimpleObject2::MakeParamBlock(const ParamBlockDesc2& desc) { ReplaceReference(0, new IParamBlock2(desc, this)); }

void SimpleObject2::GetLocalBoundBox(TimeValue t, INode*, ViewExp*, Box3& box)
{
    BuildMesh(t);
    box.Init();
    for (const Point3& p : mesh.verts)
        box += p;
}

void SimpleObject2::GetWorldBoundBox(TimeValue t, INode* node, ViewExp*, Box3& box)
{
    BuildMesh(t);
    box.Init();
    Matrix3 tm = node ? node->GetNodeTM(t) : Matrix3();
    // Transforming every vertex gives a tighter box under rotation than transforming the corners
    // of the local box.
    for (const Point3& p : mesh.verts)
        box += tm.PointTransform(p);
}

int SimpleObject2::CanConvertToType(Class_ID id) { return id == triObjectClassID || id == ClassID() ? 1 : 0; }

Object* SimpleObject2::ConvertToType(TimeValue t, Class_ID id)
{
    if (id == ClassID())
        return this;
    if (!(id == triObjectClassID))
        return nullptr;
    BuildMesh(t);
    // The new object belongs to the caller, whereas a request for the object's own class returns
    // this. Callers must compare the result with the source before deleting it.
    auto* tri = new TriObject;
    tri->mesh.verts = mesh.verts;
    tri->mesh.faces = mesh.faces;
    return tri;
}

namespace {

// Every face's three edges, in the window's current state.
void DrawMeshEdges(const Mesh& mesh, GraphicsWindow& window)
{
    for (const Face& face : mesh.faces) {
        // A face that points past the vertex list is left out: with 8 vertices, index 8 is already
        // too large.
        if (face.v[0] >= mesh.verts.size() || face.v[1] >= mesh.verts.size() || face.v[2] >= mesh.verts.size())
            continue;
        Point3 corners[3] = {mesh.verts[face.v[0]], mesh.verts[face.v[1]], mesh.verts[face.v[2]]};
        window.polyline(3, corners, true);
    }
}

}  // namespace

int SimpleObject2::Display(TimeValue t, INode* node, ViewExp* view, int)
{
    if (node == nullptr || view == nullptr)
        return 0;
    BuildMesh(t);
    GraphicsWindow& window = *view->getGW();
    window.setTransform(node->GetObjectTM(t));
    window.setColor(node->Selected() ? 1.0f : 0.7f, node->Selected() ? 1.0f : 0.7f, node->Selected() ? 1.0f : 0.7f);
    DrawMeshEdges(mesh, window);
    return 0;
}

int SimpleObject2::HitTest(TimeValue t, INode* node, int type, int crossing, int, IPoint2* point, ViewExp* view)
{
    if (node == nullptr || view == nullptr)
        return 0;
    BuildMesh(t);
    GraphicsWindow& window = *view->getGW();
    HitRegion region;
    MakeHitRegion(region, type, crossing, 4, point);
    uint32_t limits = window.getRndLimits();
    // In pick mode the edges are tested against the region. The old hit code must be cleared
    // before drawing, and the saved limits put back afterwards so that later drawing is not taken
    // for picking.
    window.setRndLimits(limits | GW_PICK);
    window.setHitRegion(&region);
    window.clearHitCode();
    window.setTransform(node->GetObjectTM(t));
    DrawMeshEdges(mesh, window);
    bool hit = window.checkHitCode();
    window.setRndLimits(limits);
    return hit ? 1 : 0;
}
