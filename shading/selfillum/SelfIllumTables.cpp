/*
 * Prepares the lookup data the sweep reads. ScaleExtinction comes first, since its exact zeros and
 * its box decide what EmptyCellMap calls empty; BuildRunTables then turns that map into run
 * lengths and quadrant marks packed in one word per cell and direction. The runs let a row cross
 * clear space without reading extinction, and the marks let it end early. FillColorTables stands
 * apart and serves only the colour-table mode.
 */
#include "shading/selfillum/SelfIllumTables.h"

#include <algorithm>

#include "foundation/FastExp.h"
#include "shading/Shade.h"
#include "shading/selfillum/SweepDirection.h"

namespace {

struct Grid {
    IntPoint size;
    int32_t Index(const int32_t c[3]) const { return c[0] + size.x * (c[1] + size.y * c[2]); }
    int32_t Stride(int axis) const { return axis == 0 ? 1 : axis == 1 ? size.x : size.x * size.y; }
};

bool NeighbourhoodClear(const std::vector<float>& extinction, const Grid& g, const int32_t c[3])
{
    for (int dz = -1; dz <= 1; ++dz) {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const int32_t d[3] = {dx, dy, dz};
                int32_t n[3];
                for (int a = 0; a < 3; ++a) {
                    n[a] = c[a] + d[a];
                    // A neighbour beyond the border falls back to the cell's own coordinate on
                    // that axis, which keeps the index valid and adds no smoke.
                    if (n[a] < 0 || n[a] >= g.size[a])
                        n[a] = c[a];
                }
                if (extinction[size_t(g.Index(n))] != 0.0f)
                    return false;
            }
        }
    }
    return true;
}

// One axis: runs of empty cells numbered 1 ... n from the low end into the
// -a table and n ... 1 into the +a table.
void RunsAlong(int a, RunTables& out, const std::vector<uint8_t>& empty, const Grid& g, const ActiveBox& box)
{
    const int b = a == 0 ? 1 : 0;
    const int c = a == 2 ? 1 : 2;
    const int32_t stride = g.Stride(a);
    uint16_t* down = out.table[a].data();
    uint16_t* up = out.table[a + 3].data();
    int32_t p[3];
    for (p[c] = box.lower[c]; p[c] <= box.upper[c]; ++p[c]) {
        for (p[b] = box.lower[b]; p[b] <= box.upper[b]; ++p[b]) {
            p[a] = box.lower[a];
            while (p[a] <= box.upper[a]) {
                const int32_t start = g.Index(p);
                int32_t n = 0;
                // The run stops short of the box's upper face, and 4095 is the most the low 12
                // bits can hold.
                while (p[a] < box.upper[a] && n < 4095 && empty[size_t(start + n * stride)]) {
                    ++n;
                    ++p[a];
                }
                // Each entry counts the cells left in its direction, itself included: a box of 0
                // to 5, all empty, gives 1 2 3 4 5 downward and 5 4 3 2 1 upward for cells 0 to 4.
                // Cell 5 keeps 0.
                for (int32_t k = 0; k < n; ++k) {
                    down[start + k * stride] = uint16_t(k + 1);
                    up[start + k * stride] = uint16_t(n - k);
                }
                // It keeps run length 0 in both tables, so the sweep handles it singly and reads
                // its extinction. That holds for an empty cell too, after a full run or at the
                // upper face.
                ++p[a];  // the cell that ended the run
            }
        }
    }
}

// The marks of direction d: a bit stays on an empty cell while every cell
// of the 2x2 block toward its quadrant on the next layer has it.
void MarkDirection(int d, RunTables& out, const std::vector<uint8_t>& empty, const Grid& g, const ActiveBox& box)
{
    const int m = d % 3;
    const int u = m == 0 ? 1 : 0;
    const int v = m == 2 ? 1 : 2;
    const int32_t sigma = d < 3 ? -1 : 1;
    uint16_t* t = out.table[d].data();
    struct Quadrant {
        uint16_t bit;
        int32_t du, dv;  // the block's far corner
    };
    // The bits must agree with QuadrantStopBit, u and v being the axes M and O of SweepAxes. In
    // direction +x, 0x2000 looks toward -y and +z.
    static constexpr Quadrant kQuadrants[4] = {{0x1000, 1, 1}, {0x2000, -1, 1}, {0x4000, 1, -1}, {0x8000, -1, -1}};
    const int32_t end = sigma < 0 ? box.lower[m] : box.upper[m];
    int32_t p[3];
    // Layers are visited against the direction of travel, from the face where rows leave the box,
    // because each cell's marks depend on the finished marks of the layer ahead.
    for (p[m] = end; p[m] >= box.lower[m] && p[m] <= box.upper[m]; p[m] -= sigma) {
        for (p[v] = box.lower[v]; p[v] <= box.upper[v]; ++p[v]) {
            for (p[u] = box.lower[u]; p[u] <= box.upper[u]; ++p[u]) {
                const int32_t i = g.Index(p);
                if (!empty[size_t(i)])
                    continue;
                // The OR keeps the run length already in the low bits. On the last layer nothing
                // lies ahead, so all four marks stay.
                t[i] |= kQuadrantMarks;
                if (p[m] == end)
                    continue;
                for (const Quadrant& q : kQuadrants) {
                    bool all = true;
                    for (int32_t j = 0; j <= 1 && all; ++j) {
                        for (int32_t k = 0; k <= 1 && all; ++k) {
                            int32_t n[3];
                            n[m] = p[m] + sigma;
                            n[u] = p[u] + j * q.du;
                            n[v] = p[v] + k * q.dv;
                            // Cells outside the box hold no kept smoke and cannot veto the mark.
                            if (n[u] < box.lower[u] || n[u] > box.upper[u] || n[v] < box.lower[v] ||
                                n[v] > box.upper[v])
                                continue;
                            // A cell that is not empty has no marks, so one such cell takes the
                            // bit from every cell whose widening quadrant reaches it. A bit that
                            // remains means clear space all the way to the box's face.
                            all = (t[g.Index(n)] & q.bit) != 0;
                        }
                    }
                    if (!all)
                        t[i] &= uint16_t(~q.bit);
                }
            }
        }
    }
}

}  // namespace

void ActiveBox::Include(const int32_t c[3])
{
    // The bounds start inverted, so the first cell sets both ends.
    for (int a = 0; a < 3; ++a) {
        lower[a] = std::min(lower[a], c[a]);
        upper[a] = std::max(upper[a], c[a]);
    }
}

ActiveBox ScaleExtinction(std::vector<float>& extinction, const IntPoint& size, float scale, float skipTransparency)
{
    ActiveBox box;
    int32_t c[3];
    int32_t i = 0;
    for (c[2] = 0; c[2] < size.z; ++c[2]) {
        for (c[1] = 0; c[1] < size.y; ++c[1]) {
            for (c[0] = 0; c[0] < size.x; ++c[0], ++i) {
                float& v = extinction[size_t(i)];
                // The test needs the natural log per full cell, so it must precede the scaling.
                // With f = 2 the scale is about 2.885, and a kept -0.1 becomes about -0.289.
                if (1.0f - FastExp(v) > skipTransparency) {
                    box.Include(c);
                    v *= scale;
                } else {
                    // The exact zero matters: NeighbourhoodClear compares with 0 without a
                    // tolerance.
                    v = 0.0f;
                }
            }
        }
    }
    return box;
}

std::vector<uint8_t> EmptyCellMap(const std::vector<float>& extinction, const IntPoint& size, const ActiveBox& box)
{
    const Grid g{size};
    std::vector<uint8_t> empty(extinction.size(), 1);
    if (box.Empty())
        return empty;
    int32_t c[3];
    // Only cells within one step of the box can touch a kept cell; the others keep the 1 they were
    // filled with.
    for (c[2] = std::max(box.lower[2] - 1, 0); c[2] <= std::min(box.upper[2] + 1, size.z - 1); ++c[2]) {
        for (c[1] = std::max(box.lower[1] - 1, 0); c[1] <= std::min(box.upper[1] + 1, size.y - 1); ++c[1]) {
            for (c[0] = std::max(box.lower[0] - 1, 0); c[0] <= std::min(box.upper[0] + 1, size.x - 1); ++c[0])
                empty[size_t(g.Index(c))] = NeighbourhoodClear(extinction, g, c) ? 1 : 0;
        }
    }
    return empty;
}

void BuildRunTables(RunTables& out, const std::vector<uint8_t>& empty, const IntPoint& size, const ActiveBox& box)
{
    for (int d = 0; d < 6; ++d) {
        out.table[d].assign(empty.size(), 0);
        // Taken after assign, which may move the storage. The pointers refer to this object's
        // vectors, so a copied RunTables would still point into the original.
        out.pointers[d] = out.table[d].data();
    }
    if (box.Empty())
        return;
    const Grid g{size};
    // Runs go first: RunsAlong stores whole words and would wipe marks already set.
    for (int a = 0; a < 3; ++a)
        RunsAlong(a, out, empty, g, box);
    for (int d = 0; d < 6; ++d)
        MarkDirection(d, out, empty, g, box);
}

void FillColorTables(GlimraUtils::Color table[100], GlimraUtils::Color slopes[100], const GlimraUtils::Color& albedo)
{
    for (int i = 0; i < 100; ++i) {
        const float depth = float(i);
        table[i] = AnalyticTransmittance(GlimraUtils::Color(depth, depth, depth), albedo, 1);
    }
    // The sweep interpolates with these: an opacity of 2.25 reads table[2] + 0.25 * slopes[2].
    for (int i = 0; i < 99; ++i)
        slopes[i] = table[i + 1] - table[i];
    // There is no entry 100 to lead to, so opacities from 99 up to 100 take table[99] unchanged.
    slopes[99] = GlimraUtils::Color(0.0f, 0.0f, 0.0f);
}
