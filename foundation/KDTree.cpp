/*
 * Answers ray, sphere and nearest-item queries on a kd-tree whose leaves hold only item indices.
 * The public query functions start at the root, which passes them down to its children, and at the
 * leaves the tree's virtual item functions supply the geometry. Each query shrinks its own bound
 * as it goes: a ray carries it in tMax, a nearest search in a squared radius. Nodes live in pools,
 * so teardown must release pools, root and shared index array in a fixed order.
 */
#include "foundation/KDTree.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using GlimraUtils::RSRay;
using GlimraUtils::DVector;
using GlimraUtils::Vector;

namespace {

// Whether the ray's interval, clipped slab by slab to the box, is left with
// anything. A NaN anywhere counts as a miss.
bool RayMeetsBox(const BBox& box, const RSRay& ray)
{
    double entry = ray.tMin;
    double exit = ray.tMax;
    for (int k = 0; k < 3; ++k) {
        double origin = ray.origin[k];
        double inverse = ray.invDir[k];
        // The sign picks the face the ray reaches first. With direction -1, origin 5 and a box
        // from 1 to 3 on this axis, entry is (3 - 5) * -1 = 2 and exit is (1 - 5) * -1 = 4.
        float nearSide = ray.sign[k] ? box.max[k] : box.min[k];
        float farSide = ray.sign[k] ? box.min[k] : box.max[k];
        entry = std::max(entry, (nearSide - origin) * inverse);
        exit = std::min(exit, (farSide - origin) * inverse);
    }
    return entry <= exit;
}

bool SphereMissesBox(const BBox& box, const Vector& c, float r)
{
    // The comparisons are strict, so a sphere that just touches the box still has it visited.
    return box.min.x > c.x + r || c.x - r > box.max.x || box.min.y > c.y + r || c.y - r > box.max.y ||
           box.min.z > c.z + r || c.z - r > box.max.z;
}

// Appends every item the sphere query reports.
class Collector : public iKDTree::TraverseControl {
public:
    explicit Collector(iArray<int>& out) : out(out) {}
    int OnItem(int index, double, int) override
    {
        out.Append(index);
        return 0;
    }

private:
    iArray<int>& out;
};

bool AlreadyFound(const iKDTree::NearestItem* results, int found, int item)
{
    // Looking at the present results is enough: an item pushed out earlier is no nearer than the
    // farthest one kept, so the strict comparison in FindNearest turns it away again.
    for (int i = 0; i < found; ++i)
        if (results[i].index == item)
            return true;
    return false;
}

int FarthestResult(const iKDTree::NearestItem* results, int found)
{
    int farthest = 0;
    for (int i = 1; i < found; ++i)
        if (results[i].distanceSquared > results[farthest].distanceSquared)
            farthest = i;
    return farthest;
}

}  // namespace

// ---- nodes ----

void iKDTree::KDNode::Clear()
{
    // items shares its storage with children, so only a leaf may free it; an inner node's children
    // belong to a pool.
    if (IsLeaf() && ownsItems)
        std::free(items);
    items = nullptr;
    count = 0;
    axis = -1;
}

iKDTree::KDNode* iKDTree::KDNode::Child(int i) const
{
    // The cast must come before the addition: an MBNode is larger than a KDNode, so stepping by
    // KDNode would land inside the first child.
    if (childrenAreMBNodes)
        return static_cast<MBNode*>(children) + i;
    return children + i;
}

bool iKDTree::KDNode::OnSecondSide(const Vector& p) const
{
    if (axis == 3) {
        const auto& plane = static_cast<const MBNode&>(*this);
        return Dot(p - plane.planeOrigin, plane.planeNormal) > 0.0f;
    }
    return split < p[axis];
}

bool iKDTree::KDNode::SecondSideAt(const RSRay& ray, double t) const
{
    if (axis == 3) {
        const auto& plane = static_cast<const MBNode&>(*this);
        double side = 0.0;
        for (int k = 0; k < 3; ++k)
            side += (ray.origin[k] - plane.planeOrigin[k] + ray.dir[k] * t) * plane.planeNormal[k];
        return side > 0.0;
    }
    return split < ray.origin[axis] + ray.dir[axis] * t;
}

double iKDTree::KDNode::CrossingDistance(const RSRay& ray) const
{
    if (axis == 3) {
        const auto& plane = static_cast<const MBNode&>(*this);
        double offset = 0.0, rate = 0.0;
        for (int k = 0; k < 3; ++k) {
            double n = plane.planeNormal[k];
            offset += (ray.origin[k] - plane.planeOrigin[k]) * n;
            rate += n * ray.dir[k];
        }
        // Solves offset + t * rate = 0; offset -2 and rate 0.5 give t = 4. A rate of zero gives an
        // infinity or NaN, which TraverseCrossing tests for.
        return -offset / rate;
    }
    return (split - ray.origin[axis]) * ray.invDir[axis];
}

// Descends without recursion while the interval stays on one side of the
// splits; only a real crossing recurses.
int iKDTree::KDNode::TraverseRay(const iKDTree& tree, RSRay& ray, TraverseControl* filter, float extra,
                                 int* code) const
{
    const KDNode* node = this;
    for (;;) {
        if (!RayMeetsBox(node->box, ray))
            return -1;
        if (node->IsLeaf())
            return node->IntersectLeaf(tree, ray, filter, extra, code);
        bool startSecond = node->SecondSideAt(ray, ray.tMin);
        // Both ends on one side of a plane put the whole segment there, so the other child can be
        // left out.
        if (startSecond != node->SecondSideAt(ray, ray.tMax))
            return node->TraverseCrossing(tree, ray, filter, extra, code, startSecond);
        node = node->Child(startSecond);
    }
}

// The near child searches up to the crossing; only when it finds nothing
// does the far child search beyond it. A crossing that cannot be computed
// (a plane almost parallel to the ray) searches both children in full.
int iKDTree::KDNode::TraverseCrossing(const iKDTree& tree, RSRay& ray, TraverseControl* filter, float extra,
                                      int* code, bool nearIsSecond) const
{
    const KDNode* nearChild = Child(nearIsSecond);
    const KDNode* farChild = Child(!nearIsSecond);
    double t = CrossingDistance(ray);
    if (!std::isfinite(t)) {
        int nearHit = nearChild->TraverseRay(tree, ray, filter, extra, code);
        int farHit = farChild->TraverseRay(tree, ray, filter, extra, code);
        // A hit in the near child has already shortened tMax, so a hit found afterwards in the far
        // child is closer and takes precedence.
        return farHit >= 0 ? farHit : nearHit;
    }
    double maxBefore = ray.tMax;
    // Without this limit, an item reaching across the split could be hit beyond the crossing and
    // hide a closer item that only the far child holds.
    ray.tMax = std::min(t, maxBefore);
    int hit = nearChild->TraverseRay(tree, ray, filter, extra, code);
    if (hit >= 0)
        return hit;
    ray.tMax = maxBefore;
    double minBefore = ray.tMin;
    ray.tMin = std::max(t, minBefore);
    hit = farChild->TraverseRay(tree, ray, filter, extra, code);
    // tMin is put back whether or not there was a hit, because callers further up go on using the
    // ray; tMax stays at the hit distance after a hit.
    ray.tMin = minBefore;
    return hit;
}

// Each accepted hit shortens tMax, so the last one accepted is the nearest.
int iKDTree::KDNode::IntersectLeaf(const iKDTree& tree, RSRay& ray, TraverseControl* filter, float extra,
                                   int* code) const
{
    if (filter)
        filter->OnLeaf(tree, ray);
    int nearest = -1;
    for (int i = 0; i < count; ++i) {
        int item = items[i];
        if (filter && filter->SkipItem(item))
            continue;
        double maxBefore = ray.tMax;
        int hit = tree.IntersectItem(item, ray, extra);
        if (hit == 0)
            continue;
        if (filter && filter->OnItem(item, ray.tMax, hit)) {
            // IntersectItem has already shortened tMax; left so, a discarded hit would hide the
            // acceptable ones behind it.
            ray.tMax = maxBefore;
            continue;
        }
        nearest = item;
        if (code)
            *code = hit;
    }
    return nearest;
}

// A plane node gives no bound along an axis, so both children are visited
// and their boxes prune.
void iKDTree::KDNode::TraverseSphere(const iKDTree& tree, const Vector& c, float r, TraverseControl& control) const
{
    if (SphereMissesBox(box, c, r))
        return;
    if (IsLeaf()) {
        control.OnLeaf(tree, c, r);
        float r2 = r * r;
        for (int i = 0; i < count; ++i) {
            int item = items[i];
            float d2 = (tree.GetItemPoint(item) - c).LengthSquared();
            // The sphere query neither calls SkipItem nor looks at OnItem's answer, so a control
            // object can't filter or stop it.
            if (r2 > d2)
                control.OnItem(item, d2, 0);
        }
        return;
    }
    if (axis == 3) {
        Child(0)->TraverseSphere(tree, c, r, control);
        Child(1)->TraverseSphere(tree, c, r, control);
        return;
    }
    float ca = c[axis];
    if (ca > split) {
        Child(1)->TraverseSphere(tree, c, r, control);
        // Strict, because only points closer than r count: with split 5, centre 6 and r 1 the
        // sphere ends at 5, and nothing below the split can be strictly inside.
        if (split > ca - r)
            Child(0)->TraverseSphere(tree, c, r, control);
    } else {
        Child(0)->TraverseSphere(tree, c, r, control);
        if (split <= ca + r)
            Child(1)->TraverseSphere(tree, c, r, control);
    }
}

bool iKDTree::KDNode::FindNearest(const iKDTree& tree, const Vector& q, NearestItem* results, int& found, int k,
                                  float r2, TraverseControl* filter) const
{
    if (IsLeaf()) {
        // Items with extent may sit in several leaves; each counts once.
        const bool mayRepeat = !tree.HasPointItems();
        bool changed = false;
        for (int i = 0; i < count; ++i) {
            int item = items[i];
            if (filter && filter->SkipItem(item))
                continue;
            float d2 = (tree.GetItemPoint(item) - q).LengthSquared();
            // Written as a negated comparison so that a NaN distance is rejected too. Unlike the
            // sphere query, a point exactly at the radius is accepted.
            if (!(d2 <= r2) || (mayRepeat && AlreadyFound(results, found, item)))
                continue;
            if (found < k) {
                results[found++] = {item, d2};
                changed = true;
            } else if (int farthest = FarthestResult(results, found); d2 < results[farthest].distanceSquared) {
                results[farthest] = {item, d2};
                changed = true;
            }
        }
        return changed;
    }
    const KDNode* first = Child(0);
    const KDNode* second = Child(1);
    float d0 = first->box.DistanceSquared(q);
    float d1 = second->box.DistanceSquared(q);
    if (r2 < d0 && r2 < d1)
        return false;
    if (d1 < d0) {
        std::swap(first, second);
        std::swap(d0, d1);
    }
    bool changed = first->FindNearest(tree, q, results, found, k, r2, filter);
    // The radius may shrink only once k results are held; before that, any item within the
    // original radius still counts. With k = 2 and squared distances 4 and 9, r2 drops to 9 and a
    // second child at 16 is skipped.
    if (changed && found == k)
        r2 = results[FarthestResult(results, found)].distanceSquared;
    if (r2 >= d1)
        changed |= second->FindNearest(tree, q, results, found, k, r2, filter);
    // The caller needs this answer to know that its own copy of r2 may be tightened.
    return changed;
}

// ---- the tree ----

iKDTree::iKDTree() = default;

iKDTree::~iKDTree() { Clear(); }

void iKDTree::GetItemBox(int index, BBox& box) const
{
    Vector p = GetItemPoint(index);
    box = BBox(p, p);
}

Vector iKDTree::GetItemPoint(int index) const
{
    BBox box;
    GetItemBox(index, box);
    return (box.min + box.max) * 0.5f;
}

void iKDTree::GetItemRecord(int, ItemRecord&) const {}

int iKDTree::IntersectItem(int, RSRay&, float) const { return 0; }

void iKDTree::GetHitNormal(Vector& normal, int, const RSRay&) const { normal.Set(1.0f, 0.0f, 0.0f); }

int iKDTree::BuildProgress(int) { return 0; }

void iKDTree::Clear()
{
    // Deleting the pool blocks runs the node destructors, which free the item arrays those leaves
    // own. The root is a member outside the pools and is cleared separately.
    kdPool.FreeAll();
    mbPool.FreeAll();
    root.Clear();
    root.childrenAreMBNodes = 0;
    // Must follow root.Clear: in point-item mode an unsplit root points at the shared array
    // without owning it, and setting this earlier would free that array twice.
    root.ownsItems = 1;
    root.box.Init();
    // Reads the flags, so it has to come before they are reset below.
    if (HasPointItems())
        std::free(indices);
    indices = nullptr;
    flags.store(0);
}

const iKDTree::KDNode* iKDTree::FindLeaf(const Vector& p) const
{
    // Boxes are not tested on the way down, so a point outside the tree's bounds still ends in a
    // leaf.
    const KDNode* node = &root;
    while (!node->IsLeaf())
        node = node->Child(node->OnSecondSide(p));
    return node;
}

void iKDTree::TraverseSphere(const Vector& centre, float radius, TraverseControl& control) const
{
    root.TraverseSphere(*this, centre, radius, control);
}

void iKDTree::CollectSphere(const Vector& centre, float radius, iArray<int>& out) const
{
    out.SetCount(0);
    Collector collector(out);
    // In a tree of items with extent, an item held by several leaves can be appended more than
    // once.
    root.TraverseSphere(*this, centre, radius, collector);
}

int iKDTree::FindNearest(const Vector& p, NearestItem* results, int maxCount, float radius,
                         TraverseControl* filter) const
{
    int found = 0;
    if (maxCount > 0 && results)
        root.FindNearest(*this, p, results, found, maxCount, radius * radius, filter);
    return found;
}

bool iKDTree::IsPointInside(const Vector& p, float extra) const
{
    // Large but finite: SecondSideAt multiplies the distance by the direction's zero components,
    // and zero times infinity would be NaN.
    constexpr double kFar = 1e18;
    RSRay ray;
    ray.Init(DVector(p), Vector(0.0f, 0.0f, 1.0f), 0.0, kFar);
    int code = 0;
    return root.TraverseRay(*this, ray, nullptr, extra, &code) >= 0 && code == 2;
}

int iKDTree::ProgressTotal() const
{
    // Jobs of a threaded build add to the total under this lock while the polling thread reads it
    // here.
    lock.Enter();
    int total = progressTotal;
    lock.Leave();
    return total;
}
