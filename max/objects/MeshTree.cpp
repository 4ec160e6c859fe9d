/*
 * Keeps a triangle copy of a scene node's object for ray queries. GetForNode finds the tree among
 * the node's dependents or makes one, and Update must run before any query: it copies the mesh,
 * builds the tree over its faces and prepares the smoothed normals. GetItemBox and IntersectItem
 * answer for one face, and GetHitNormal shades a hit from the prepared normals. Change messages
 * only mark the tree dirty; the work waits for the next Update.
 */
#include "max/objects/MeshTree.h"

#include <cmath>

#include "foundation/IntersectRayTriangle.h"
#include "platform/maxsdk/sdk/DependentIterator.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Notify.h"
#include "platform/maxsdk/sdk/TriObject.h"

using GlimraUtils::Vector;

namespace {

Vector ToVector(const Point3& p) { return Vector(p.x, p.y, p.z); }

// A dependent released its reference.
constexpr int kRefMsgDependentReleased = 259;

}  // namespace

MeshTree::Validator MeshTree::Validator::instance;

bool MeshTree::Validator::Validate(PB2Value& value, ReferenceMaker*, ParamID, int)
{
    INode* picked = value.n;
    // An empty pick is accepted, so the parameter can be cleared.
    if (!picked)
        return true;
    if (picked->SuperClassID() != BASENODE_CLASS_ID)
        return false;
    Object* object = picked->GetObjectRef();
    return object && object->CanConvertToType(triObjectClassID);
}

MeshTree::MeshTree()
{
    // The callback that marks a tree dirty when the host names its node
    // as going is registered once per process.
    static bool registered = RegisterNotification(&MeshTree::OnNodeNotification, nullptr,
                                                  NOTIFY_SCENE_PRE_DELETED_NODE) != 0;
    (void)registered;
}

MeshTree::~MeshTree() { DeleteAllRefsFromMe(); }

void MeshTree::DeleteThis()
{
    // Users hold the tree by reference: they let go before it goes.
    NotifyTargetDeleted();
    DeleteAllRefsFromMe();
    node = nullptr;
    delete this;
}

MeshTree* MeshTree::GetForNode(INode* node, bool create)
{
    if (!node)
        return nullptr;
    DependentIterator dependents(node);
    // A tree holds its node as reference 0 and so appears among the node's dependents; this lets
    // all users of a node share one tree. The class id check is what makes the cast valid.
    while (ReferenceMaker* maker = dependents.Next())
        if (maker->ClassID() == kClassID)
            return static_cast<MeshTree*>(maker);
    if (!create)
        return nullptr;
    auto* tree = new MeshTree;
    // Making the reference is what lets later calls find this tree and brings it the node's change
    // messages. Its mesh stays empty until Update.
    tree->ReplaceReference(0, node);
    return tree;
}

int MeshTree::Update(TimeValue t)
{
    // Returns 0 if the tree still holds and 1 after a rebuild. An empty mesh never counts as
    // current, so such a node is tried again on each call.
    if (!(flags & kDirty) && mesh.getNumFaces() > 0 && validity.InInterval(t))
        return 0;
    Clear();
    mesh = Mesh();
    renderNormals.clear();
    // Objects here carry no validity of their own: the mesh holds until
    // the node reports a change.
    validity = Interval(TIME_NegInfinity, TIME_PosInfinity);
    Object* object = node ? node->GetObjectRef() : nullptr;
    if (object && object->CanConvertToType(triObjectClassID)) {
        Object* converted = object->ConvertToType(t, triObjectClassID);
        if (converted) {
            const Mesh& from = static_cast<TriObject*>(converted)->mesh;
            mesh.verts = from.verts;
            mesh.faces = from.faces;
            mesh.maps = from.maps;
            // Conversion may return the object itself, which belongs to the scene; only a
            // temporary made for this call is deleted, and only after its arrays have been copied.
            if (converted != object)
                converted->DeleteThis();
        }
    }
    // Faces naming vertices the mesh lacks would be read out of bounds.
    for (const Face& f : mesh.faces)
        for (DWORD v : f.v)
            if (v >= DWORD(mesh.getNumVerts())) {
                mesh = Mesh();
                break;
            }
    flags &= ~kDirty;
    Build(mesh.getNumFaces(), false, false, false);
    if (mesh.getNumFaces() > 0)
        BuildRenderNormals();
    return 1;
}

Point3 MeshTree::FaceNormal(int face) const
{
    const Face& f = mesh.faces[face];
    Point3 n = (mesh.verts[f.v[1]] - mesh.verts[f.v[0]]) ^ (mesh.verts[f.v[2]] - mesh.verts[f.v[0]]);
    // A face without area keeps its zero vector, as normalizing it would divide by zero.
    return n.Length() > 0 ? Normalize(n) : n;
}

// Gives each vertex a list of normals, one for each set of smoothing groups meeting there. Face
// normals are summed at unit length, so large and small faces weigh the same.
void MeshTree::BuildRenderNormals()
{
    renderNormals.assign(mesh.verts.size(), {});
    for (int f = 0; f < mesh.getNumFaces(); ++f) {
        const Face& face = mesh.faces[f];
        Point3 n = FaceNormal(f);
        if (face.smGroup == 0)
            continue;  // a faceted face uses its own normal
        for (DWORD v : face.v) {
            auto& list = renderNormals[v];
            RenderNormal* shared = nullptr;
            for (RenderNormal& r : list)
                if (r.groups & face.smGroup) {
                    shared = &r;
                    break;
                }
            if (shared) {
                // Widening the entry lets later faces join through either group: after faces with
                // groups 1 and 3, the entry holds 3 and a face with group 2 joins it as well.
                shared->groups |= face.smGroup;
                shared->normal = shared->normal + n;
            } else {
                list.push_back({face.smGroup, n});
            }
        }
    }
    // Normalizing waits until all faces are summed. Normals that cancel out stay zero.
    for (auto& list : renderNormals)
        for (RenderNormal& r : list)
            if (r.normal.Length() > 0)
                r.normal = Normalize(r.normal);
}

Point3 MeshTree::CornerNormal(int face, int corner) const
{
    const Face& f = mesh.faces[face];
    const auto& list = renderNormals[f.v[corner]];
    if (f.smGroup == 0 || list.empty())
        return FaceNormal(face);
    // A lone entry must include this face's groups, since each smoothed face joined or created an
    // entry at its corners.
    if (list.size() == 1)
        return list[0].normal;
    Point3 sum;
    // Entries can overlap: faces with groups 1, 2 and 3, in that order, leave entries 3 and 2, and
    // a face with group 2 matches both. The sum is not normalized, so its length may differ from
    // 1.
    for (const RenderNormal& r : list)
        if (r.groups & f.smGroup)
            sum = sum + r.normal;
    return sum;
}

void MeshTree::GetItemBox(int index, BBox& box) const
{
    // Starts inside out, so the first vertex sets both corners.
    box.min = Vector(1e20f, 1e20f, 1e20f);
    box.max = Vector(-1e20f, -1e20f, -1e20f);
    for (DWORD v : mesh.faces[index].v)
        box.IncludePoint(ToVector(mesh.verts[v]));
}

int MeshTree::IntersectItem(int index, GlimraUtils::RSRay& ray, float) const
{
    const Face& f = mesh.faces[index];
    return IntersectRayTriangle(ToVector(mesh.verts[f.v[0]]), ToVector(mesh.verts[f.v[1]]),
                                ToVector(mesh.verts[f.v[2]]), ray);
}

void MeshTree::GetHitNormal(Vector& normal, int index, const GlimraUtils::RSRay& ray) const
{
    // Without a valid face the caller still gets a usable direction.
    if (mesh.getNumFaces() == 0 || index < 0 || index >= mesh.getNumFaces()) {
        normal = Vector(1, 0, 0);
        return;
    }
    // tMax must still hold the distance of the hit on this face, since the hit point is derived
    // from it.
    Vector d = ray.dir * float(ray.tMax);
    Point3 p(float(ray.origin.x) + d.x, float(ray.origin.y) + d.y, float(ray.origin.z) + d.z);
    const Face& f = mesh.faces[index];
    const Point3& a = mesh.verts[f.v[0]];
    const Point3& b = mesh.verts[f.v[1]];
    const Point3& c = mesh.verts[f.v[2]];
    // Barycentrics by the areas of the sub-triangles opposite each corner.
    Point3 n = (b - a) ^ (c - a);
    float area = n % n;
    // Equal weights remain for a face without area. Otherwise, with corners (0,0,0), (1,0,0),
    // (0,1,0) and the hit at (0.25, 0.25, 0), the weights are 0.5, 0.25 and 0.25.
    float w[3] = {1.0f / 3, 1.0f / 3, 1.0f / 3};
    if (area > 0) {
        w[0] = (((c - b) ^ (p - b)) % n) / area;
        w[1] = (((a - c) ^ (p - c)) % n) / area;
        w[2] = 1.0f - w[0] - w[1];
    }
    Point3 sum;
    for (int k = 0; k < 3; ++k)
        sum = sum + CornerNormal(index, k) * w[k];
    normal = ToVector(sum);
}

ReferenceTarget* MeshTree::GetReference(int i) { return i == 0 ? node : nullptr; }

void MeshTree::SetReference(int i, ReferenceTarget* target)
{
    // Anything but a scene node, null included, clears the pointer, which guards the downcast.
    if (i == 0)
        node = target && target->SuperClassID() == BASENODE_CLASS_ID ? static_cast<INode*>(target) : nullptr;
}

RefResult MeshTree::NotifyRefChanged(const Interval&, ReferenceTarget* target, int message)
{
    switch (message) {
    case REFMSG_CHANGE:
        if (target == node)
            MarkDirty();
        return REF_SUCCEED;
    case kRefMsgDependentReleased:
        // With at most one dependent left, the copy is marked for a rebuild.
        if (NumDependents() <= 1)
            MarkDirty();
        return REF_SUCCEED;
    case REFMSG_TARGET_DELETED:
        // Asks the host to delete the tree along with its node.
        return REF_AUTO_DELETE;
    default:
        return REF_SUCCEED;
    }
}

void MeshTree::OnNodeNotification(void*, NotifyInfo* info)
{
    // Looks up without creating, so a node about to go never gains a new tree.
    if (MeshTree* tree = GetForNode(static_cast<INode*>(info->callParam), false))
        tree->MarkDirty();
}
