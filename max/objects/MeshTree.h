#pragma once

#include <cstdint>
#include <vector>

#include "foundation/KDTree.h"
#include "platform/maxsdk/sdk/Animatable.h"
#include "platform/maxsdk/sdk/Mesh.h"
#include "platform/maxsdk/sdk/ParamBlock2.h"

class INode;

// A kd-tree over the triangles of one scene node's mesh, shared by every
// user of that node: it lives among the node's dependents, rebuilds itself
// lazily when the node changes, and goes with the node. Update must run on
// one thread before queries; queries only read and may run on any number
// of threads at once.
class MeshTree : public iKDTree, public ReferenceTarget {
public:
    static constexpr Class_ID kClassID{0x18071679, 0x145247EB};
    // flags bits.
    static constexpr uint8_t kDirty = 0x02;

    // Refuses a node parameter value whose object cannot become a
    // triangle mesh; an empty value passes.
    class Validator : public PBValidator {
    public:
        bool Validate(PB2Value& value, ReferenceMaker* owner, ParamID id, int tabIndex) override;
        static Validator instance;
    };

    MeshTree();
    ~MeshTree() override;

    // The node's tree; with create a new, empty one when it has none.
    static MeshTree* GetForNode(INode* node, bool create);
    // Rebuilds from the node's mesh at t unless nothing changed and t lies
    // in the cached validity; 1 when rebuilt.
    int Update(TimeValue t);
    void MarkDirty() { flags |= kDirty; }

    const Mesh& GetMesh() const { return mesh; }
    INode* GetNode() const { return node; }
    // The face's unit normal, (v1 - v0) x (v2 - v0) normalised.
    Point3 FaceNormal(int face) const;

    // iKDTree.
    void GetItemBox(int index, BBox& box) const override;
    int IntersectItem(int index, GlimraUtils::RSRay& ray, float extra) const override;
    // The smoothed normal at the ray's hit on the face, not normalised.
    void GetHitNormal(GlimraUtils::Vector& normal, int index, const GlimraUtils::RSRay& ray) const override;

    // ReferenceTarget.
    Class_ID ClassID() override { return kClassID; }
    SClass_ID SuperClassID() override { return REF_MAKER_CLASS_ID; }
    int NumRefs() override { return 1; }
    ReferenceTarget* GetReference(int i) override;
    RefResult NotifyRefChanged(const Interval& changed, ReferenceTarget* target, int message) override;
    void DeleteThis() override;

    uint8_t flags = 0;
    Interval validity{TIME_NegInfinity, TIME_NegInfinity};

protected:
    void SetReference(int i, ReferenceTarget* target) override;

private:
    // One smoothed normal of a vertex: the faces around it whose smoothing
    // groups meet.
    struct RenderNormal {
        uint32_t groups;
        Point3 normal;
    };
    void BuildRenderNormals();
    Point3 CornerNormal(int face, int corner) const;
    static void OnNodeNotification(void* param, struct NotifyInfo* info);

    Mesh mesh;
    std::vector<std::vector<RenderNormal>> renderNormals;
    INode* node = nullptr;
};
