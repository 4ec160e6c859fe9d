// The fog of foam particles: a particle's grid is its shell, the weight
// follows the reflectance of the refractive index, and grids that cannot
// be had are refused before any memory is taken.

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "platform/glimra/sdk/GlimraCore.h"
#include "render/foam/FoamFog.h"
#include "shading/VolumeShader.h"

namespace {

using GlimraUtils::Vector;

// The cast comes first because shifting a plain 32-bit int by 32 is undefined.
constexpr uint64_t kPlenty = uint64_t(1) << 32;

struct Splat {
    Vector position;
    float size;
};

// Feeds a vector of splats to BuildFog through its callback. The caller owns the grid, which lets
// a case check that a refusal left it null.
foam::FogOutcome Build(VolumeShader& shader, const foam::FogSettings& s, const BBox& box, const std::vector<Splat>& splats,
                       std::unique_ptr<float[]>& grid, uint64_t available = kPlenty)
{
    return foam::BuildFog(
        shader, s, box, int(splats.size()),
        [&](int j, Vector& p, float& size) {
            p = splats[size_t(j)].position;
            size = splats[size_t(j)].size;
        },
        grid, available);
}

// The weight written out by hand: ln(1 - r0) / ln 0.5 * r^2 / (r^2 + 1) * m.
double ExpectedWeight(double ri, double r, double m)
{
    // For index 2, r = 2.5 and m = 1, r0 is 1/9, the logarithms give about 0.170 and the size
    // factor 0.862, so the weight is about 0.146. Index 1 gives r0 = 0 and so weight 0.
    const double r0 = std::pow((1.0 - ri) / (1.0 + ri), 2.0);
    return std::log(1.0 - r0) / std::log(0.5) * r * r / (r * r + 1.0) * m;
}

// Recomputes every cell of the grid by brute force and compares it with the built one, for a
// particle off the lattice, one centred on a cell and one cut by the border.
TEST(FoamFog, OneParticleIsItsShell)
{
    struct Case {
        Vector centre;
        float size, cellSize, ri, multiplier;
    };
    const Case cases[] = {
        {Vector(5.3f, 4.7f, 6.1f), 2.5f, 1.0f, 2.0f, 1.0f},
        {Vector(3.0f, 3.0f, 3.0f), 1.0f, 0.5f, 1.33f, 3.0f},
        {Vector(0.4f, 7.9f, 2.2f), 3.2f, 1.0f, 1.5f, 0.5f},  // the shell crosses the grid's border
    };
    for (const Case& c : cases) {
        VolumeShader shader;
        foam::FogSettings s;
        s.cellSize = c.cellSize;
        s.refractiveIndex = c.ri;
        s.multiplier = c.multiplier;
        const BBox box(Vector(0, 0, 0), Vector(10, 10, 10));
        std::unique_ptr<float[]> grid;
        const foam::FogOutcome out = Build(shader, s, box, {{c.centre, c.size}}, grid);
        ASSERT_EQ(out.result, foam::FogResult::kBuilt);
        // Cells sit on both ends of the box: side 10 gives 11 per axis at cell size 1 and 21 at
        // 0.5.
        const int n = int(std::ceil(10.0 / c.cellSize)) + 1;
        ASSERT_EQ(out.size.x, n);
        // The shader's slot points at the memory that grid owns; it is not a copy.
        ASSERT_EQ(shader.channels.slot[kTransparencySlot], grid.get());
        // From here on lengths are in cells: radius 1 at cell size 0.5 becomes 2.
        const double r = c.size / c.cellSize;
        const double w = ExpectedWeight(c.ri, r, c.multiplier);
        const double g[3] = {c.centre.x / c.cellSize, c.centre.y / c.cellSize, c.centre.z / c.cellSize};
        int shell = 0;
        for (int z = 0; z < n; ++z)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    const int cell[3] = {x, y, z};
                    bool inBox = true;
                    // The particle touches only cells from trunc(g - r) to trunc(g + r). In the
                    // first case x runs from 2 to 7, so cell (8, 5, 6) stays 0 although it is only
                    // 0.22 from the sphere's surface.
                    for (int a = 0; a < 3; ++a)
                        inBox = inBox && std::trunc(g[a] - r) <= cell[a] && cell[a] < std::trunc(g[a] + r) + 1;
                    const double d = std::sqrt((g[0] - x) * (g[0] - x) + (g[1] - y) * (g[1] - y) + (g[2] - z) * (g[2] - z));
                    // The value peaks on the sphere's surface and falls linearly to 0 one cell to
                    // either side, so the particle's inside stays empty.
                    const double expected = inBox && std::fabs(d - r) < 1.0 ? (1.0 - std::fabs(d - r)) * w : 0.0;
                    // x runs fastest, then y, then z.
                    const float value = grid[size_t((z * n + y) * n + x)];
                    ASSERT_NEAR(value, expected, 1e-5 * std::max(1.0, std::fabs(w))) << x << " " << y << " " << z;
                    shell += value != 0.0f;
                }
        // Without this, a grid and an expectation that were both all zero would pass.
        EXPECT_GT(shell, 8);
    }
}

TEST(FoamFog, RefractiveIndexOneGivesAnEmptyFog)
{
    VolumeShader shader;
    foam::FogSettings s;
    s.refractiveIndex = 1.0f;
    std::unique_ptr<float[]> grid;
    ASSERT_EQ(Build(shader, s, BBox(Vector(0, 0, 0), Vector(6, 6, 6)), {{Vector(3, 3, 3), 2.0f}}, grid).result,
              foam::FogResult::kBuilt);
    // The count assumes a default cell size of 1: side 6 gives 7 cells per axis. The fog still
    // counts as built, only with weight 0.
    for (int i = 0; i < 7 * 7 * 7; ++i)
        ASSERT_EQ(grid[size_t(i)], 0.0f);
}

TEST(FoamFog, AResolutionThatIsNoCellSizeMakesNoFog)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // NaN fails every ordered comparison and infinity is greater than 0, so a bare test for h <= 0
    // would let both through.
    for (float h : {0.0f, -1.0f, nan, inf}) {
        VolumeShader shader;
        foam::FogSettings s;
        s.cellSize = h;
        std::unique_ptr<float[]> grid;
        EXPECT_EQ(Build(shader, s, BBox(Vector(0, 0, 0), Vector(4, 4, 4)), {{Vector(1, 1, 1), 1.0f}}, grid).result,
                  foam::FogResult::kInvalidResolution)
            << h;
        EXPECT_EQ(grid, nullptr);
        EXPECT_FALSE(shader.Has(VolumeShader::volumeReady));
    }
}

// A tiny cell over a wide box claims far more than memory: refused with its
// size, before anything is allocated (the product passes int range too).
TEST(FoamFog, AGridBeyondTheMemoryIsRefusedWithItsSize)
{
    VolumeShader shader;
    foam::FogSettings s;
    // 100001 cells per axis make about 10^15 in all, far beyond a 32-bit int, so the size has to
    // be worked out in a wider type.
    s.cellSize = 0.001f;
    std::unique_ptr<float[]> grid;
    const foam::FogOutcome out =
        Build(shader, s, BBox(Vector(0, 0, 0), Vector(100, 100, 100)), {{Vector(1, 1, 1), 1.0f}}, grid);
    EXPECT_EQ(out.result, foam::FogResult::kNoMemory);
    // More than 2^20 megabytes is a tebibyte; the outcome must carry the claimed size even though
    // nothing was allocated.
    EXPECT_GT(out.megabytes, int64_t(1) << 20);
    EXPECT_EQ(grid, nullptr);
    // A grid that fits int but not the memory given is refused as well.
    s.cellSize = 0.1f;
    // 101 cells per axis make 1030301, which an int holds easily, so only the limit of 1000 can
    // cause this refusal.
    EXPECT_EQ(Build(shader, s, BBox(Vector(0, 0, 0), Vector(10, 10, 10)), {{Vector(1, 1, 1), 1.0f}}, grid, 1000).result,
              foam::FogResult::kNoMemory);
    EXPECT_EQ(grid, nullptr);
}

// A channel list held in memory where a channel's id is its index, so a search result can be read
// directly as a position. Registration is refused with -1.
class ChannelList final : public GlimraUtils::RenderChannelList {
public:
    explicit ChannelList(std::vector<int32_t> t) : types(std::move(t)) {}
    int32_t channelCount() override { return int32_t(types.size()); }
    int32_t channelId(int32_t i) override { return i; }
    int32_t channelType(int32_t i) override { return i >= 0 && i < channelCount() ? types[size_t(i)] : 0; }
    int32_t registerChannel(const char*, int32_t, const GlimraUtils::ChannelCallback*) override { return -1; }
    std::vector<int32_t> types;
};

TEST(FoamFog, FindRenderChannelIndexTakesTheLastOfTheType)
{
    ChannelList list({101, 113, 117, 113, 129});
    // Type 113 stands at 1 and 3, and the later one wins. An absent type and an empty list both
    // give -1.
    EXPECT_EQ(foam::FindRenderChannelIndex(list, 113), 3);
    EXPECT_EQ(foam::FindRenderChannelIndex(list, 101), 0);
    EXPECT_EQ(foam::FindRenderChannelIndex(list, 131), -1);
    ChannelList empty({});
    EXPECT_EQ(foam::FindRenderChannelIndex(empty, 113), -1);
}

}  // namespace
