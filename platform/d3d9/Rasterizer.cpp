/*
 * Turns clip-space triangles into batches of covered pixels and hands them to a shading callback.
 * A triangle is clipped to a polygon, projected, and cut into a fan of screen triangles that are
 * culled, brought to one winding and collected before a pixel is visited. The pool then walks
 * spans of rows, and each span goes through the whole list in order, so overlapping triangles
 * reach a pixel in the order given. The threads only read that list and fill batches of their own,
 * but shade may be called from several threads at once.
 */
#include "platform/d3d9/Rasterizer.h"

#include <algorithm>
#include <cmath>

namespace d3d9sw {

namespace {

// Clipping at w = 0 itself could leave a vertex whose 1/w in ToScreen is infinite.
constexpr float kMinimumW = 1e-6f;
// The pixels of a row a thread claims at once: with whole rows, the last
// rows of a draw would keep a few threads busy while the others wait.
constexpr int kSpanWidth = 64;

// A vertex on the screen: position, 1/w, and texture coordinates over w.
struct ScreenVertex {
    double x = 0, y = 0;
    double inverseW = 0;
    std::array<Float4, kTexcoordRegisters> texcoordsOverW{};
};

struct ScreenTriangle {
    std::array<ScreenVertex, 3> v;
    double area = 0;                               // twice the signed area, > 0 after ordering
    int top = 0, bottom = 0, left = 0, right = 0;  // pixel bounds, inclusive
};

// Before the division by w, positions and texture coordinates are linear along an edge, so a plain
// blend is exact for both.
ClipVertex Lerp(const ClipVertex& a, const ClipVertex& b, float t, int sets)
{
    ClipVertex out;
    for (size_t c = 0; c < 4; ++c)
        out.position[c] = a.position[c] + t * (b.position[c] - a.position[c]);
    for (int s = 0; s < sets; ++s)
        for (size_t c = 0; c < 4; ++c)
            out.texcoords[size_t(s)][c] =
                a.texcoords[size_t(s)][c] + t * (b.texcoords[size_t(s)][c] - a.texcoords[size_t(s)][c]);
    return out;
}

// Distance inside the near plane: z >= 0 and w > 0.
float Inside(const ClipVertex& v, int plane)
{
    return plane == 0 ? v.position[2] : v.position[3] - kMinimumW;
}

// Cuts against one plane after the other. A triangle with one corner outside a plane becomes a
// quad, with two outside a smaller triangle, with three outside an empty polygon.
std::vector<ClipVertex> ClipPolygon(std::vector<ClipVertex> polygon, int sets)
{
    for (int plane = 0; plane < 2 && !polygon.empty(); ++plane) {
        std::vector<ClipVertex> out;
        for (size_t k = 0; k < polygon.size(); ++k) {
            const ClipVertex& a = polygon[k];
            const ClipVertex& b = polygon[(k + 1) % polygon.size()];
            const float da = Inside(a, plane), db = Inside(b, plane);
            if (da >= 0)
                out.push_back(a);
            // Exactly one end is inside here, so da - db is not zero. With da = 3 and db = -1 the
            // cut lies at t = 3 / 4 of the way to b.
            if ((da >= 0) != (db >= 0))
                out.push_back(Lerp(a, b, da / (da - db), sets));
        }
        polygon = std::move(out);
    }
    return polygon;
}

ScreenVertex ToScreen(const ClipVertex& v, int width, int height, int sets)
{
    ScreenVertex s;
    s.inverseW = 1.0 / double(v.position[3]);
    s.x = (double(v.position[0]) * s.inverseW + 1.0) * 0.5 * width;
    s.y = (1.0 - double(v.position[1]) * s.inverseW) * 0.5 * height;
    for (int t = 0; t < sets; ++t)
        for (size_t c = 0; c < 4; ++c)
            s.texcoordsOverW[size_t(t)][c] = float(double(v.texcoords[size_t(t)][c]) * s.inverseW);
    return s;
}

// Twice the signed area of a, b and the point. From (0, 0) to (4, 0), the point (0, 4) below gives
// 16: positive means clockwise with y down.
double Edge(const ScreenVertex& a, const ScreenVertex& b, double x, double y)
{
    return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
}

// With the vertices clockwise on the screen (y down), the top edge runs
// right and the left edges run up.
bool TopOrLeft(const ScreenVertex& a, const ScreenVertex& b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    return (dy == 0 && dx > 0) || dy < 0;
}

bool Culled(double area, Cull cull)
{
    return area == 0 || (cull == Cull::Clockwise && area > 0) || (cull == Cull::CounterClockwise && area < 0);
}

void AddScreenTriangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c, Cull cull, int width,
                       int height, std::vector<ScreenTriangle>& out)
{
    ScreenTriangle t;
    t.v = {a, b, c};
    t.area = Edge(a, b, c.x, c.y);
    // A NaN area passes the comparisons in Culled, so it needs a test of its own.
    if (Culled(t.area, cull) || !std::isfinite(t.area))
        return;
    if (t.area < 0) {
        std::swap(t.v[1], t.v[2]);
        t.area = -t.area;
    }
    const auto [minX, maxX] = std::minmax({a.x, b.x, c.x});
    const auto [minY, maxY] = std::minmax({a.y, b.y, c.y});
    // Centres lie at integers: a triangle from x = 1.2 to 3.7 spans columns 2 and 3, and one
    // between two centres ends with left > right and is dropped.
    t.left = int(std::max(0.0, std::ceil(minX)));
    t.right = int(std::min(double(width - 1), std::floor(maxX)));
    t.top = int(std::max(0.0, std::ceil(minY)));
    t.bottom = int(std::min(double(height - 1), std::floor(maxY)));
    if (t.left <= t.right && t.top <= t.bottom)
        out.push_back(t);
}

bool Covers(const ScreenTriangle& t, double x, double y, double weights[3])
{
    for (int e = 0; e < 3; ++e) {
        const ScreenVertex& a = t.v[size_t((e + 1) % 3)];
        const ScreenVertex& b = t.v[size_t((e + 2) % 3)];
        const double w = Edge(a, b, x, y);
        // A centre on an edge shared by two triangles counts for one of them only, because the
        // edge runs the opposite way in the other.
        if (w < 0 || (w == 0 && !TopOrLeft(a, b)))
            return false;
        weights[e] = w / t.area;
    }
    return true;
}

// Adds the pixels of row y from first to last that the triangle covers to
// the batch, shading it whenever it is full.
void CoverSpan(const ScreenTriangle& t, int y, int first, int last, int sets, PixelBatch& batch,
               const PixelShade& shade)
{
    for (int x = std::max(first, t.left); x <= std::min(last, t.right); ++x) {
        double weights[3];
        if (!Covers(t, x, y, weights))
            continue;
        const double inverseW =
            weights[0] * t.v[0].inverseW + weights[1] * t.v[1].inverseW + weights[2] * t.v[2].inverseW;
        const size_t lane = size_t(batch.count++);
        batch.x[lane] = x;
        for (int s = 0; s < sets; ++s)
            for (size_t c = 0; c < 4; ++c) {
                // Only values over w are linear on the screen. Halfway between u = 0, w = 1 and u
                // = 1, w = 3, overW is 1/6 and inverseW 2/3, so u is 0.25, not 0.5.
                const double overW = weights[0] * t.v[0].texcoordsOverW[size_t(s)][c] +
                                     weights[1] * t.v[1].texcoordsOverW[size_t(s)][c] +
                                     weights[2] * t.v[2].texcoordsOverW[size_t(s)][c];
                batch.texcoords[size_t(s)].c[c][lane] = float(overW / inverseW);
            }
        if (batch.count == kLanes) {
            shade(batch);
            batch.count = 0;
        }
    }
}

}  // namespace

void RasterizeTriangles(const std::vector<std::array<ClipVertex, 3>>& triangles, Cull cull, int width, int height,
                        int texcoordSets, RowPool& pool, const PixelShade& shade)
{
    std::vector<ScreenTriangle> screen;
    for (const std::array<ClipVertex, 3>& triangle : triangles) {
        const std::vector<ClipVertex> polygon = ClipPolygon({triangle[0], triangle[1], triangle[2]}, texcoordSets);
        std::vector<ScreenVertex> vertices;
        for (const ClipVertex& v : polygon)
            vertices.push_back(ToScreen(v, width, height, texcoordSets));
        for (size_t k = 2; k < vertices.size(); ++k)
            AddScreenTriangle(vertices[0], vertices[k - 1], vertices[k], cull, width, height, screen);
    }
    if (screen.empty())
        return;
    // Rounded up: a width of 100 has 2 spans, and part 5 is then row 2 from x = 64.
    const int spans = (width + kSpanWidth - 1) / kSpanWidth;
    pool.ForEach(height * spans, [&](int part) {
        PixelBatch batch;
        batch.y = part / spans;
        const int first = (part % spans) * kSpanWidth;
        for (const ScreenTriangle& t : screen)
            if (batch.y >= t.top && batch.y <= t.bottom)
                CoverSpan(t, batch.y, first, first + kSpanWidth - 1, texcoordSets, batch, shade);
        if (batch.count > 0)
            shade(batch);
    });
}

}  // namespace d3d9sw
