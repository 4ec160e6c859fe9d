#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>

#include "foundation/DVector.h"
#include "foundation/Event.h"
#include "foundation/KDTree.h"
#include "foundation/Log.h"
#include "foundation/WinThreadManager.h"

using GlimraUtils::DVector;
using GlimraUtils::Vector;

namespace {

constexpr int kPollMs = 100;
// Below this depth nodes report no progress of their own: their share is
// reported whole by their ancestor at this depth.
constexpr int kProgressDepth = 8;

// The thread manager of the threaded builds, one for the process, made on
// first use and deleted at unload.
GlimraUtils::WinThreadManager& BuildThreadManager()
{
    struct ProcessManager {
        GlimraUtils::WinThreadManager* manager = NewWinThreadManager();
        ~ProcessManager() { DeleteThreadManager(manager); }
    };
    static ProcessManager process;
    return *process.manager;
}

// Which children an item belongs to. Every item goes to at least one side,
// NaN coordinates to the second, so that no item is lost from the tree.
struct Sides {
    bool left, right;
};

Sides BoxSides(const BBox& box, int k, float split, bool pointItems)
{
    bool left = box.min[k] < split;
    bool right = !left || (!pointItems && box.max[k] >= split);
    return {left, right};
}

float HalfExtent(const iKDTree::ItemRecord& r, int k)
{
    return std::fabs(r.a[k]) + std::fabs(r.b[k]) + std::fabs(r.c[k]);
}

Sides RecordAxisSides(const iKDTree::ItemRecord& r, int k, float split)
{
    float centre = r.centre[k];
    float h = HalfExtent(r, k);
    bool left = split > centre - h;
    return {left, !left || split <= centre + h};
}

// The record's reach on either side of the plane: distance of its centre
// minus and plus its half-extent along the normal.
struct PlaneReach {
    float low, high;
};

PlaneReach RecordPlaneReach(const iKDTree::ItemRecord& r, const Vector& origin, const Vector& normal)
{
    float h = std::fabs(Dot(r.a, normal)) + std::fabs(Dot(r.b, normal)) + std::fabs(Dot(r.c, normal));
    float s = Dot(r.centre - origin, normal);
    return {s - h, s + h};
}

Sides PlaneSides(const PlaneReach& reach)
{
    bool left = reach.low < 0.0f;
    return {left, !left || reach.high >= 0.0f};
}

// The choice of split so far: an axis 0..2 or the plane (3), with the
// larger side's count and the extent it divides.
struct Candidate {
    int choice = -1;
    int worst = 0;
    float extent = 0.0f;
};

// A split qualifies when its larger side leaves out more than two items
// beyond an eighth of the items it duplicates.
bool Qualifies(int left, int right, int m, int& worst)
{
    worst = std::max(left, right);
    int duplicates = left + right - m;
    return worst < m - 2 - duplicates / 8;
}

// The larger extent per item on the larger side wins; a later candidate
// must be strictly better.
void Compete(Candidate& best, int choice, int worst, float extent)
{
    if (best.choice < 0 || double(best.worst) * extent > double(worst) * best.extent)
        best = {choice, worst, extent};
}

template <typename CentreOf>
bool MeanOfCentres(const iKDTree::KDNode& node, CentreOf centreOf, DVector& mean)
{
    mean = DVector(0.0, 0.0, 0.0);
    int finite = 0;
    for (int i = 0; i < node.count; ++i) {
        DVector c = centreOf(node.items[i]);
        if (std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z)) {
            mean += c;
            ++finite;
        }
    }
    if (finite == 0)
        return false;
    mean /= float(finite);
    return true;
}

const Vector& LongestHalfAxis(const iKDTree::ItemRecord& r)
{
    const Vector* longest = &r.a;
    if (r.b.LengthSquared() > longest->LengthSquared())
        longest = &r.b;
    if (r.c.LengthSquared() > longest->LengthSquared())
        longest = &r.c;
    return *longest;
}

// Row k sums the vectors turned so that their k-th component is positive;
// the longest row is the dominant direction, whatever the signs.
struct DirectionSum {
    DVector rows[3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};

    void Add(const Vector& v)
    {
        for (int k = 0; k < 3; ++k) {
            DVector turned(v[k] > 0.0f ? DVector(v) : DVector(-v));
            rows[k] += turned;
        }
    }

    Vector Dominant() const
    {
        Vector best = rows[0].ToFloat();
        for (int k = 1; k < 3; ++k)
            if (Vector row = rows[k].ToFloat(); row.LengthSquared() > best.LengthSquared())
                best = row;
        return best;
    }
};

// The plane normal: across the items' main direction, turned towards the
// main spread of their centres. False when it comes out degenerate.
bool PlaneNormal(const Vector& itemDirection, const Vector& spreadDirection, Vector& normal)
{
    const Vector& d = itemDirection;
    float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    Vector e = std::min(ax, ay) > az ? Vector(0, 0, 1) : (ay < ax ? Vector(0, 1, 0) : Vector(1, 0, 0));
    Vector n = Cross(e, d);
    float largest = std::max({std::fabs(n.x), std::fabs(n.y), std::fabs(n.z)});
    if (n.Length() * 1e18f > largest)
        n /= n.Length();
    normal = n * d.Length() + spreadDirection;
    float length = normal.Length();
    if (!(length > 0.0f) || !std::isfinite(length))
        return false;
    normal /= length;
    return true;
}

int32_t* NewIndexArray(int n) { return static_cast<int32_t*>(std::malloc(std::size_t(std::max(n, 1)) * sizeof(int32_t))); }

}  // namespace

// ---- counting and splitting ----

struct iKDTree::SideCounts {
    int left[4] = {0, 0, 0, 0};  // axes 0..2, then the plane
    int right[4] = {0, 0, 0, 0};
};

// One subtree built on a worker of the thread manager.
struct iKDTree::MTDivide final : GlimraUtils::ThreadProcedure {
    MTDivide(KDNode& node, iKDTree& tree, const BuildInputs& inputs, int depth)
        : node(node), tree(tree), inputs(inputs), depth(depth)
    {
    }

    void Execute(void*, std::atomic<int32_t>*, int, int) override
    {
        tree.SplitNode(node, inputs, depth);
        running.store(0, std::memory_order_release);
        done.Set();
    }

    bool IsRunning() const { return running.load(std::memory_order_acquire) != 0; }

    KDNode& node;
    iKDTree& tree;
    const BuildInputs inputs;
    const int depth;
    std::atomic<int32_t> running{1};
    GlimraUtils::Event done{true};
};

iKDTree* iKDTree::Build(int n, bool planeSplit, bool threaded, bool pointItems)
{
    return BuildOnThreads(n, planeSplit, threaded ? GetDefaultThreadCount() : 1, pointItems);
}

iKDTree* iKDTree::BuildOnThreads(int n, bool planeSplit, int threadCount, bool pointItems)
{
    Clear();
    n = std::max(n, 0);
    flags.store((planeSplit ? kPlaneSplit : 0u) | (pointItems && !planeSplit ? kPointItems : 0u));
    int32_t* all = NewIndexArray(n);
    if (!all) {
        LogPrintf("kd-tree: no memory for the indices of %d items\n", n);
        flags.fetch_or(kBuilt);
        return nullptr;
    }
    std::iota(all, all + n, 0);
    root.items = all;
    root.count = n;
    root.ownsItems = !HasPointItems();
    if (HasPointItems())
        indices = all;
    progressTotal = 0;
    splitDepth = SplitDepthFor(threadCount);
    root.box.InitInfinite();
    if (planeSplit)
        BuildFromRecords(n);
    else
        BuildFromBoxes(n);
    if (splitDepth >= 0 && !IsCancelled())
        ReportFinalProgress();
    flags.fetch_or(kBuilt);
    return this;
}

int iKDTree::SplitDepthFor(int threads)
{
    int depth = -1;
    for (int t = threads; t > 1; t /= 2)
        ++depth;
    return depth;
}

// Without room for the gathered items the root stays one leaf of them all,
// which answers every query correctly, only slowly.
void iKDTree::BuildFromBoxes(int n)
{
    auto* boxes = static_cast<BBox*>(std::malloc(std::size_t(std::max(n, 1)) * sizeof(BBox)));
    if (!boxes) {
        LogPrintf("kd-tree: no memory for the boxes of %d items\n", n);
        MakeLeaf(root, 0);
        return;
    }
    for (int i = 0; i < n; ++i)
        GetItemBox(i, boxes[i]);
    SplitAxisAligned(root, boxes, 0);
    std::free(boxes);
}

void iKDTree::BuildFromRecords(int n)
{
    auto* records = static_cast<ItemRecord*>(std::malloc(std::size_t(std::max(n, 1)) * sizeof(ItemRecord)));
    if (!records) {
        LogPrintf("kd-tree: no memory for the records of %d items\n", n);
        MakeLeaf(root, 0);
        return;
    }
    for (int i = 0; i < n; ++i)
        GetItemRecord(i, records[i]);
    SplitPlane(root, records, 0);
    std::free(records);
}

void iKDTree::SplitNode(KDNode& node, const BuildInputs& inputs, int depth)
{
    if (Flags() & kPlaneSplit)
        SplitPlane(static_cast<MBNode&>(node), inputs.records, depth);
    else
        SplitAxisAligned(node, inputs.boxes, depth);
}

void iKDTree::SplitAxisAligned(KDNode& node, const BBox* boxes, int depth)
{
    if (IsCancelled())
        return;
    BBox reach;
    reach.Init();
    for (int i = 0; i < node.count; ++i)
        reach.Include(boxes[node.items[i]]);
    node.box.Clip(reach);

    const int m = node.count;
    DVector mean;
    auto centreOf = [boxes](int item) {
        const BBox& b = boxes[item];
        return DVector((double(b.min.x) + b.max.x) * 0.5, (double(b.min.y) + b.max.y) * 0.5,
                       (double(b.min.z) + b.max.z) * 0.5);
    };
    if (m <= kLeafItems || depth >= kMaxDepth || !MeanOfCentres(node, centreOf, mean)) {
        MakeLeaf(node, depth);
        return;
    }
    Vector split = mean.ToFloat();
    bool pointItems = HasPointItems();
    SideCounts counts;
    for (int i = 0; i < m; ++i) {
        if (IsCancelled())
            return;
        const BBox& box = boxes[node.items[i]];
        for (int k = 0; k < 3; ++k) {
            Sides sides = BoxSides(box, k, split[k], pointItems);
            counts.left[k] += sides.left;
            counts.right[k] += sides.right;
        }
    }
    Vector extent = node.box.GetSize();
    Candidate best;
    for (int k = 0; k < 3; ++k)
        if (int worst; Qualifies(counts.left[k], counts.right[k], m, worst))
            Compete(best, k, worst, extent[k]);
    if (best.choice < 0 || !PartitionAxisAligned(node, boxes, best.choice, split[best.choice], counts)) {
        MakeLeaf(node, depth);
        return;
    }
    SplitChildren(node, BuildInputs{boxes, nullptr}, depth);
}

// Point items are regrouped within the node's own stretch of the shared
// index array; otherwise each child gets an array of its own. False, with
// the node untouched, when memory runs out.
bool iKDTree::PartitionAxisAligned(KDNode& node, const BBox* boxes, int axis, float split, const SideCounts& counts)
{
    const int left = counts.left[axis];
    const int right = counts.right[axis];
    bool pointItems = HasPointItems();
    int32_t* leftItems = nullptr;
    int32_t* rightItems = nullptr;
    if (pointItems) {
        std::stable_partition(node.items, node.items + node.count,
                              [&](int32_t item) { return BoxSides(boxes[item], axis, split, true).left; });
        leftItems = node.items;
        rightItems = node.items + left;
    } else {
        leftItems = NewIndexArray(left);
        rightItems = NewIndexArray(right);
        if (!leftItems || !rightItems) {
            std::free(leftItems);
            std::free(rightItems);
            return false;
        }
        for (int i = 0, l = 0, r = 0; i < node.count; ++i) {
            int32_t item = node.items[i];
            Sides sides = BoxSides(boxes[item], axis, split, false);
            if (sides.left)
                leftItems[l++] = item;
            if (sides.right)
                rightItems[r++] = item;
        }
    }
    KDNode* pair = kdPool.Allocate(2);
    if (!pair) {
        if (!pointItems) {
            std::free(leftItems);
            std::free(rightItems);
        }
        return false;
    }
    if (node.ownsItems)
        std::free(node.items);
    int32_t* lists[2] = {leftItems, rightItems};
    int sizes[2] = {left, right};
    for (int c = 0; c < 2; ++c) {
        pair[c].items = lists[c];
        pair[c].count = sizes[c];
        pair[c].ownsItems = !pointItems;
        pair[c].box = node.box;
    }
    pair[0].box.max[axis] = split;
    pair[1].box.min[axis] = split;
    node.children = pair;
    node.count = 0;
    node.childrenAreMBNodes = 0;
    node.split = split;
    node.axis = int8_t(axis);
    return true;
}

void iKDTree::SplitPlane(MBNode& node, const ItemRecord* records, int depth)
{
    if (IsCancelled())
        return;
    BBox reach;
    reach.Init();
    for (int i = 0; i < node.count; ++i) {
        const ItemRecord& r = records[node.items[i]];
        for (float sa : {-1.0f, 1.0f})
            for (float sb : {-1.0f, 1.0f})
                for (float sc : {-1.0f, 1.0f})
                    reach.IncludePoint(r.centre + r.a * sa + r.b * sb + r.c * sc);
    }
    node.box.Clip(reach);

    const int m = node.count;
    DVector mean;
    auto centreOf = [records](int item) { return DVector(records[item].centre); };
    if (m <= kLeafItems || depth >= kMaxDepth || !MeanOfCentres(node, centreOf, mean)) {
        MakeLeaf(node, depth);
        return;
    }
    MBNode plane;
    plane.planeOrigin = mean.ToFloat();
    DirectionSum itemDirections, spread;
    for (int i = 0; i < m; ++i) {
        const ItemRecord& r = records[node.items[i]];
        itemDirections.Add(LongestHalfAxis(r));
        spread.Add(r.centre - plane.planeOrigin);
    }
    bool planeUsable = PlaneNormal(itemDirections.Dominant(), spread.Dominant(), plane.planeNormal);

    SideCounts counts;
    float lowest = 0.0f, highest = 0.0f;
    for (int i = 0; i < m; ++i) {
        if (IsCancelled())
            return;
        const ItemRecord& r = records[node.items[i]];
        for (int k = 0; k < 3; ++k) {
            Sides sides = RecordAxisSides(r, k, plane.planeOrigin[k]);
            counts.left[k] += sides.left;
            counts.right[k] += sides.right;
        }
        if (!planeUsable)
            continue;
        PlaneReach planeReach = RecordPlaneReach(r, plane.planeOrigin, plane.planeNormal);
        Sides sides = PlaneSides(planeReach);
        counts.left[3] += sides.left;
        counts.right[3] += sides.right;
        if (sides.left)
            lowest = std::min(lowest, planeReach.low);
        if (sides.right)
            highest = std::max(highest, planeReach.high);
    }
    Candidate best;
    if (int worst; planeUsable && Qualifies(counts.left[3], counts.right[3], m, worst))
        best = {3, worst, highest - lowest};
    Vector extent = node.box.GetSize();
    for (int k = 0; k < 3; ++k)
        if (int worst; Qualifies(counts.left[k], counts.right[k], m, worst))
            Compete(best, k, worst, extent[k]);
    if (best.choice < 0 || !PartitionPlane(node, records, best.choice, plane, counts)) {
        MakeLeaf(node, depth);
        return;
    }
    SplitChildren(node, BuildInputs{nullptr, records}, depth);
}

bool iKDTree::PartitionPlane(MBNode& node, const ItemRecord* records, int choice, const MBNode& plane,
                             const SideCounts& counts)
{
    int32_t* leftItems = NewIndexArray(counts.left[choice]);
    int32_t* rightItems = NewIndexArray(counts.right[choice]);
    MBNode* pair = leftItems && rightItems ? mbPool.Allocate(2) : nullptr;
    if (!pair) {
        std::free(leftItems);
        std::free(rightItems);
        return false;
    }
    for (int i = 0, l = 0, r = 0; i < node.count; ++i) {
        int32_t item = node.items[i];
        const ItemRecord& record = records[item];
        Sides sides = choice == 3 ? PlaneSides(RecordPlaneReach(record, plane.planeOrigin, plane.planeNormal))
                                  : RecordAxisSides(record, choice, plane.planeOrigin[choice]);
        if (sides.left)
            leftItems[l++] = item;
        if (sides.right)
            rightItems[r++] = item;
    }
    if (node.ownsItems)
        std::free(node.items);
    int32_t* lists[2] = {leftItems, rightItems};
    int sizes[2] = {counts.left[choice], counts.right[choice]};
    for (int c = 0; c < 2; ++c) {
        pair[c].items = lists[c];
        pair[c].count = sizes[c];
        pair[c].ownsItems = 1;
        pair[c].box = node.box;
    }
    node.children = pair;
    node.count = 0;
    node.childrenAreMBNodes = 1;
    node.axis = int8_t(choice);
    if (choice == 3) {
        node.planeOrigin = plane.planeOrigin;
        node.planeNormal = plane.planeNormal;
    } else {
        node.split = plane.planeOrigin[choice];
        pair[0].box.max[choice] = node.split;
        pair[1].box.min[choice] = node.split;
    }
    return true;
}

void iKDTree::MakeLeaf(KDNode& node, int depth)
{
    node.axis = -1;
    if (depth <= kProgressDepth)
        ReportProgress(kProgressTotal >> depth);
}

// ---- children, jobs and progress ----

void iKDTree::SplitChildren(KDNode& node, const BuildInputs& inputs, int depth)
{
    if (depth == kProgressDepth && ReportProgress(kProgressTotal >> kProgressDepth))
        return;
    if (splitDepth >= depth) {
        SplitChildrenOnJobs(node, inputs, depth);
        return;
    }
    SplitNode(*node.Child(0), inputs, depth + 1);
    SplitNode(*node.Child(1), inputs, depth + 1);
}

// A job the manager cannot take runs here instead. Only the top level
// polls BuildProgress; the levels below just wait for their children.
void iKDTree::SplitChildrenOnJobs(KDNode& node, const BuildInputs& inputs, int depth)
{
    MTDivide first(*node.Child(0), *this, inputs, depth + 1);
    MTDivide second(*node.Child(1), *this, inputs, depth + 1);
    for (MTDivide* job : {&first, &second})
        if (BuildThreadManager().RunDetached(job, nullptr) != 0)
            job->Execute(nullptr, nullptr, 0, 1);
    if (depth == 0)
        PollJobs(first, second);
    first.done.Wait();
    second.done.Wait();
}

// Wakes at least every 100 ms while a job runs, and as soon as the last
// one ends, to pass the progress on; a cancel stops the jobs at their next
// test of the flag.
void iKDTree::PollJobs(MTDivide& first, MTDivide& second)
{
    for (;;) {
        MTDivide* running = first.IsRunning() ? &first : (second.IsRunning() ? &second : nullptr);
        if (!running)
            return;
        running->done.WaitFor(kPollMs);
        if (BuildProgress(ProgressTotal())) {
            SetCancelled(true);
            return;
        }
    }
}

// Threaded builds only add up here; the polling thread passes the total on.
bool iKDTree::ReportProgress(int amount)
{
    if (splitDepth >= 0) {
        lock.Enter();
        progressTotal += amount;
        lock.Leave();
        return false;
    }
    progressTotal += amount;
    bool cancel = BuildProgress(progressTotal) != 0;
    SetCancelled(cancel);
    return cancel;
}

// The polling may have seen the jobs end before their last reports, so a
// threaded build closes with the full total, as a single-threaded one does.
void iKDTree::ReportFinalProgress() { SetCancelled(BuildProgress(ProgressTotal()) != 0); }

void iKDTree::SetCancelled(bool cancelled)
{
    if (cancelled)
        flags.fetch_or(kCancelled);
    else
        flags.fetch_and(~uint32_t(kCancelled));
}
