/*
 * Gives the kd-tree tests a tree over points it owns, repeatable random points and ways to list
 * what a tree holds. PointTree answers the tree's callbacks from its own vector, and ItemsInLeaves
 * gathers leaf contents through ForEachNode, for comparison with Iota when each item should occur
 * exactly once.
 */
#pragma once

#include <algorithm>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "foundation/KDTree.h"

namespace kdtest {

using GlimraUtils::Vector;

// A tree over points it holds, counting what its builds report.
class PointTree : public iKDTree {
public:
    explicit PointTree(std::vector<Vector> points) : points(std::move(points)) {}

    Vector GetItemPoint(int index) const override { return points[size_t(index)]; }
    // Nonzero asks the build to stop. The counter is not reset between builds, so cancelAtCall
    // counts calls over the life of the tree.
    int BuildProgress(int total) override
    {
        ++progressCalls;
        lastProgress = total;
        return cancelAtCall > 0 && progressCalls >= cancelAtCall;
    }

    // Public so that tests can alter points before building and search them by brute force.
    std::vector<Vector> points;
    int progressCalls = 0;
    int lastProgress = 0;
    int cancelAtCall = 0;  // > 0: answer cancel from this call on
};

inline std::vector<Vector> RandomPoints(int n, unsigned seed, float lo = 0.0f, float hi = 1.0f)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> u(lo, hi);
    std::vector<Vector> points;
    for (int i = 0; i < n; ++i) {
        // Drawn in separate declarators because the order of evaluation of function arguments is
        // not fixed, and a seed must give the same points everywhere.
        float x = u(random), y = u(random), z = u(random);
        points.emplace_back(x, y, z);
    }
    return points;
}

// Visits every node, depth first, first child first.
inline void ForEachNode(const iKDTree::KDNode& node, const std::function<void(const iKDTree::KDNode&, int)>& visit,
                        int depth = 0)
{
    visit(node, depth);
    // Children are read only below inner nodes; a leaf ends the descent.
    if (!node.IsLeaf()) {
        ForEachNode(*node.Child(0), visit, depth + 1);
        ForEachNode(*node.Child(1), visit, depth + 1);
    }
}

// Every item index held by the leaves, sorted.
inline std::vector<int> ItemsInLeaves(const iKDTree& tree)
{
    // An item held by several leaves appears several times.
    std::vector<int> items;
    ForEachNode(tree.Root(), [&](const iKDTree::KDNode& node, int) {
        if (node.IsLeaf())
            items.insert(items.end(), node.items, node.items + node.count);
    });
    std::sort(items.begin(), items.end());
    return items;
}

inline std::vector<int> Iota(int n)
{
    // n must not be negative, as the cast would turn it into a huge size.
    std::vector<int> all(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        all[size_t(i)] = i;
    return all;
}

}  // namespace kdtest
