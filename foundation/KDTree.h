#pragma once

#include <atomic>
#include <cstdint>
#include <new>

#include "foundation/BBox.h"
#include "foundation/CriticalSection.h"
#include "foundation/RSRay.h"
#include "foundation/Vector.h"
#include "foundation/iArray.h"

// The spatial index of particles, stretched particles and mesh triangles. A
// kd-tree over items it never stores: a subclass describes item i through
// the virtual operations (its box, point, oriented record, ray test) and the
// tree keeps only item indices. Queries read the tree only, so any number of
// threads may query a built tree at once; Build and Clear must not overlap a
// query.
class iKDTree {
public:
    struct KDNode;
    struct MBNode;
    class TraverseControl;

    // The oriented box of an item of a plane-split tree: centre ± a ± b ± c.
    struct ItemRecord {
        GlimraUtils::Vector a, b, c, centre;
    };

    // One result of FindNearest.
    struct NearestItem {
        int index;
        float distanceSquared;
    };

    enum Flag : uint32_t {
        kPlaneSplit = 1,  // built from records; children may be MBNodes
        kPointItems = 2,  // one index array shared by all leaves, owned by the tree
        kBuilt = 4,
        kCancelled = 8,   // the build was stopped by BuildProgress
    };

    // Leaves hold up to this many items unless no split qualifies.
    static constexpr int kLeafItems = 15;
    // Nodes this deep stay leaves whatever they hold, which bounds the
    // recursion of builds and queries on degenerate item sets.
    static constexpr int kMaxDepth = 64;
    // The progress a finished build has reported in total.
    static constexpr int kProgressTotal = 0x10000;

    // One node: a leaf with its item indices, or an inner node whose two
    // children lie next to each other (MBNodes when childrenAreMBNodes).
    struct KDNode {
        float split = 0.0f;  // axis-aligned inner nodes
        int32_t count = 0;   // leaves: item indices held
        union {
            int32_t* items;     // leaves
            KDNode* children;   // inner nodes: the first of two
        };
        BBox box;
        int8_t axis = -1;  // -1 leaf, 0..2 split axis, 3 split by the MBNode's plane
        uint8_t childrenAreMBNodes = 0;
        uint8_t ownsItems = 1;

        KDNode() : items(nullptr) { box.Init(); }
        KDNode(const KDNode&) = delete;
        KDNode& operator=(const KDNode&) = delete;
        ~KDNode() { Clear(); }

        // Frees an owned item array and makes the node an empty leaf.
        void Clear();
        bool IsLeaf() const { return axis < 0; }
        KDNode* Child(int i) const;
        // True when p lies on the second child's side of the split.
        bool OnSecondSide(const GlimraUtils::Vector& p) const;

        // The nearest accepted hit within (ray.tMin, ray.tMax) in this
        // subtree: returns its item index, with tMax at the hit distance and
        // the hit code in *code (when given), or -1 with the ray unchanged.
        // filter, when given, sees each leaf (OnLeaf), may leave items out
        // (SkipItem) and may discard hits (OnItem answering non-zero).
        int TraverseRay(const iKDTree& tree, GlimraUtils::RSRay& ray, TraverseControl* filter, float extra,
                        int* code) const;
        // Reports every item whose point lies strictly within radius of
        // centre to control.OnItem (index, squared distance, 0). An item
        // held by several leaves is reported once per leaf.
        void TraverseSphere(const iKDTree& tree, const GlimraUtils::Vector& centre, float radius,
                            TraverseControl& control) const;
        // Keeps in results[0..found) the k nearest items within squared
        // distance r2 of q; true when this call changed the results.
        bool FindNearest(const iKDTree& tree, const GlimraUtils::Vector& q, NearestItem* results, int& found, int k,
                         float r2, TraverseControl* filter) const;

    private:
        int IntersectLeaf(const iKDTree& tree, GlimraUtils::RSRay& ray, TraverseControl* filter, float extra,
                          int* code) const;
        int TraverseCrossing(const iKDTree& tree, GlimraUtils::RSRay& ray, TraverseControl* filter, float extra,
                             int* code, bool nearIsSecond) const;
        bool SecondSideAt(const GlimraUtils::RSRay& ray, double t) const;
        double CrossingDistance(const GlimraUtils::RSRay& ray) const;
    };

    // A node split by an arbitrary plane: p is on the second side when
    // (p - planeOrigin) · planeNormal > 0.
    struct MBNode : KDNode {
        GlimraUtils::Vector planeOrigin{0.0f, 0.0f, 0.0f};
        GlimraUtils::Vector planeNormal{0.0f, 0.0f, 1.0f};
    };

    // Fixed-size blocks of nodes, handed out in runs that never cross a
    // block, so a pair of children is contiguous. Nodes live until FreeAll.
    // Allocation takes the pool's own lock: concurrent subtree builds share it.
    template <typename T>
    class NodePool {
    public:
        static constexpr int kBlockNodes = 1024;

        NodePool() = default;
        NodePool(const NodePool&) = delete;
        NodePool& operator=(const NodePool&) = delete;
        ~NodePool() { FreeAll(); }

        // n contiguous fresh nodes (1 <= n <= kBlockNodes), or null when a
        // block could not be had.
        T* Allocate(int n);
        void FreeAll();

    private:
        GlimraUtils::CriticalSection lock;
        iArray<T*> blocks{0, 4};
        int used = kBlockNodes;
        T* current = nullptr;
    };

    // The callback object of the queries.
    class TraverseControl {
    public:
        virtual ~TraverseControl() = default;
        // A leaf of a sphere query is about to be visited.
        virtual void OnLeaf(const iKDTree&, const GlimraUtils::Vector& /*centre*/, float /*radius*/) {}
        // A leaf of a ray query is about to be visited.
        virtual void OnLeaf(const iKDTree&, const GlimraUtils::RSRay&) {}
        // Non-zero leaves the item out (ray and nearest queries).
        virtual int SkipItem(int /*index*/) { return 0; }
        // An item passed the test: value is its squared distance (sphere) or
        // its hit distance with the hit code (ray). In a ray query non-zero
        // discards the hit.
        virtual int OnItem(int /*index*/, double /*value*/, int /*code*/) { return 0; }
    };

    // Leaves one item out of a query, such as the item asking.
    class Skip : public TraverseControl {
    public:
        explicit Skip(int32_t item) : item(item) {}
        int SkipItem(int index) override { return index == item; }
        int32_t item;
    };

    // Counts what a query looked at.
    class Statistics : public TraverseControl {
    public:
        void OnLeaf(const iKDTree&, const GlimraUtils::Vector&, float) override { ++leavesVisited; }
        void OnLeaf(const iKDTree&, const GlimraUtils::RSRay&) override { ++leavesVisited; }
        int SkipItem(int) override
        {
            ++itemsOffered;
            return 0;
        }
        int OnItem(int, double, int) override
        {
            ++itemsReported;
            return 0;
        }
        int32_t leavesVisited = 0;
        int32_t itemsOffered = 0;
        int32_t itemsReported = 0;
    };

    iKDTree();
    iKDTree(const iKDTree&) = delete;
    iKDTree& operator=(const iKDTree&) = delete;
    virtual ~iKDTree();

    // Item descriptions. A subclass overrides GetItemBox or GetItemPoint at
    // least, since each default is defined by the other.
    // The item's box; by default the item's point as a box of zero size.
    virtual void GetItemBox(int index, BBox& box) const;
    // The item's point for sphere and nearest queries; by default the centre
    // of its box.
    virtual GlimraUtils::Vector GetItemPoint(int index) const;
    // The item's oriented box, for plane-split builds; by default untouched.
    virtual void GetItemRecord(int index, ItemRecord& record) const;
    // 0 when the ray misses the item within its interval, else a hit code
    // (1 or 2 for triangles, see IntersectRayTriangle), with tMax shortened
    // to the hit distance. extra is the caller's, passed through.
    virtual int IntersectItem(int index, GlimraUtils::RSRay& ray, float extra) const;
    // The surface normal at the last hit on the item; by default (1, 0, 0).
    virtual void GetHitNormal(GlimraUtils::Vector& normal, int index, const GlimraUtils::RSRay& ray) const;
    // Progress of a build, out of kProgressTotal; non-zero cancels it.
    virtual int BuildProgress(int total);

    // Clears the tree and builds it over items 0..n-1: from item records
    // with plane splits when planeSplit, else axis-aligned from item boxes;
    // pointItems (axis-aligned trees only) shares one index array among the
    // leaves and expects zero-size boxes. threaded builds the upper levels on
    // the process-wide thread manager, one subtree pair per level for every
    // halving of the default thread count. Returns the tree, or null when
    // the item index array could not be allocated (the tree is then empty).
    // A negative n counts as 0.
    iKDTree* Build(int n, bool planeSplit, bool threaded, bool pointItems);
    // Build as if the default thread count were threadCount (1: no threads).
    iKDTree* BuildOnThreads(int n, bool planeSplit, int threadCount, bool pointItems);
    // Frees every node; the root becomes an empty leaf and the flags 0.
    void Clear();

    // The leaf whose region holds p.
    const KDNode* FindLeaf(const GlimraUtils::Vector& p) const;
    void TraverseSphere(const GlimraUtils::Vector& centre, float radius, TraverseControl& control) const;
    // Replaces out's contents with every item whose point lies strictly
    // within radius of centre.
    void CollectSphere(const GlimraUtils::Vector& centre, float radius, iArray<int>& out) const;
    // Fills results (room for maxCount) with the maxCount nearest items
    // within radius of p, skipping those filter->SkipItem leaves out, in no
    // particular order; returns how many it found.
    int FindNearest(const GlimraUtils::Vector& p, NearestItem* results, int maxCount, float radius,
                    TraverseControl* filter) const;
    // True when the nearest item hit by a ray from p along +z is met from
    // its back (hit code 2): p lies inside a closed mesh of outward faces.
    bool IsPointInside(const GlimraUtils::Vector& p, float extra) const;

    const KDNode& Root() const { return root; }
    uint32_t Flags() const { return flags.load(std::memory_order_relaxed); }
    // Progress reported by the last build.
    int ProgressTotal() const;
    // Deepest level whose two subtrees the last build ran on jobs; -1 none.
    int SplitDepth() const { return splitDepth; }
    // The split depth of a build for a default thread count of threads.
    static int SplitDepthFor(int threads);

private:
    struct MTDivide;
    struct BuildInputs {
        const BBox* boxes = nullptr;
        const ItemRecord* records = nullptr;
    };
    struct SideCounts;

    bool IsCancelled() const { return (Flags() & kCancelled) != 0; }
    bool HasPointItems() const { return (Flags() & kPointItems) != 0; }
    void BuildFromBoxes(int n);
    void BuildFromRecords(int n);
    void SplitNode(KDNode& node, const BuildInputs& inputs, int depth);
    void SplitAxisAligned(KDNode& node, const BBox* boxes, int depth);
    void SplitPlane(MBNode& node, const ItemRecord* records, int depth);
    bool PartitionAxisAligned(KDNode& node, const BBox* boxes, int axis, float split, const SideCounts& counts);
    bool PartitionPlane(MBNode& node, const ItemRecord* records, int choice, const MBNode& plane,
                        const SideCounts& counts);
    void MakeLeaf(KDNode& node, int depth);
    void SplitChildren(KDNode& node, const BuildInputs& inputs, int depth);
    void SplitChildrenOnJobs(KDNode& node, const BuildInputs& inputs, int depth);
    void PollJobs(MTDivide& first, MTDivide& second);
    bool ReportProgress(int amount);
    void ReportFinalProgress();
    void SetCancelled(bool cancelled);

    std::atomic<uint32_t> flags{0};
    MBNode root;
    mutable GlimraUtils::CriticalSection lock;  // guards progressTotal in threaded builds
    NodePool<KDNode> kdPool;
    NodePool<MBNode> mbPool;
    int32_t* indices = nullptr;  // point-item mode: the array the leaves point into
    int32_t progressTotal = 0;
    int32_t splitDepth = -1;
};

template <typename T>
T* iKDTree::NodePool<T>::Allocate(int n)
{
    if (n < 1 || n > kBlockNodes)
        return nullptr;
    lock.Enter();
    if (used + n > kBlockNodes) {
        T* block = new (std::nothrow) T[kBlockNodes];
        bool listed = false;
        if (block) {
            try {
                blocks.Append(block);
                listed = true;
            } catch (const std::bad_alloc&) {
                delete[] block;
            }
        }
        if (!listed) {
            lock.Leave();
            return nullptr;
        }
        current = block;
        used = 0;
    }
    T* nodes = current + used;
    used += n;
    lock.Leave();
    return nodes;
}

template <typename T>
void iKDTree::NodePool<T>::FreeAll()
{
    lock.Enter();
    for (int i = 0; i < blocks.Count(); ++i)
        delete[] blocks[i];
    blocks.Free();
    current = nullptr;
    used = kBlockNodes;
    lock.Leave();
}
