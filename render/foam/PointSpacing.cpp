/*
 * Estimates the typical gap between neighbouring points as the mean nearest-neighbour distance
 * over random draws, with a fixed seed so that equal input gives equal results.
 */
#include "render/foam/PointSpacing.h"

#include <cmath>

#include "foundation/Random.h"
#include "render/foam/FoamOptics.h"

namespace foam {

namespace {
constexpr int kSamples = 1000;
constexpr uint32_t kSeed = 2354;
constexpr float kSearchRadius = 1e17f;
}  // namespace

PointSpacing EstimatePointSpacing(const iKDTree& tree, int n, const BBox& box)
{
    PointSpacing result;
    if (n < 2)
        return result;
    uint32_t state = 0;
    SeedFromIndex(state, kSeed);
    const double halfDiagonal = 0.5 * double((box.max - box.min).Length());
    double sum = 0.0;
    int kept = 0;
    for (int s = 0; s < kSamples; ++s) {
        const int index = int(RandomInt32(state) % uint32_t(n));
        // Without the skip a point would find itself at distance zero.
        iKDTree::Skip self(index);
        iKDTree::NearestItem nearest{-1, 0.0f};
        if (tree.FindNearest(tree.GetItemPoint(index), &nearest, 1, kSearchRadius, &self) < 1)
            continue;
        const double d = std::sqrt(double(nearest.distanceSquared));
        // A gap this wide marks the cloud as not compact and stays out of the mean.
        if (d > halfDiagonal) {
            result.compact = false;
            continue;
        }
        sum += d;
        ++kept;
    }
    if (kept > 0)
        result.spacing = sum / kept;
    else
        result.spacing = halfDiagonal > 0.0 ? halfDiagonal : 1.0;
    return result;
}

}  // namespace foam
