// The marching-cubes core of Mesher: the scalar map, one shared vertex per
// crossed grid edge, the marks of the cubes worth examining and the
// connection of the vertices by the triangle table.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <new>

#include "foundation/Log.h"
#include "render/mesher/Mesher.h"
#include "render/mesher/TriangleTable.h"

namespace {

constexpr int kLocalVertices = 500000;
constexpr int kLocalTriples = 600000;
constexpr int kLocalTriangles = 500000;

// Bit 0 of a scalar-map byte: the cell is inside. Bits 1 to 3: the edge to
// the next cell along x, y, z is crossed (set by the vertex pass) or the
// cube is worth examining (set by the interest pass).
constexpr uint8_t kInsideBit = 1;
constexpr uint8_t EdgeBit(int axis) { return uint8_t(2 << axis); }

// Neighbouring cells read and mark each other's bytes while other jobs
// update them, so every shared access is an atomic byte operation. Bits are
// only ever added, so relaxed order suffices.
uint8_t LoadByte(uint8_t& byte) { return std::atomic_ref<uint8_t>(byte).load(std::memory_order_relaxed); }
void AddBits(uint8_t& byte, uint8_t bits) { std::atomic_ref<uint8_t>(byte).fetch_or(bits, std::memory_order_relaxed); }

// The padded coordinates of a job's cells, advanced like an odometer.
struct CellWalker {
    IntPoint c;
    const IntPoint& size;

    CellWalker(int first, const IntPoint& size) : c(CellFromIndex(first, size)), size(size) {}
    bool IsLast(int axis) const { return c[axis] >= size[axis] - 1; }
    IntPoint GridCell() const { return c - IntPoint(1, 1, 1); }
    void Advance()
    {
        if (++c.x < size.x)
            return;
        c.x = 0;
        if (++c.y < size.y)
            return;
        c.y = 0;
        ++c.z;
    }
};

// Edge e of a cube: the corner that owns its vertex and the axis it runs along.
struct CubeEdge {
    int corner;
    int axis;
};
constexpr CubeEdge kCubeEdges[12] = {{0, 0}, {1, 1}, {3, 0}, {0, 1}, {4, 0}, {5, 1},
                                     {7, 0}, {4, 1}, {0, 2}, {1, 2}, {2, 2}, {3, 2}};
constexpr int kCornerOffsets[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                      {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};

}  // namespace

bool Mesher::MarchCubes(PerfTimer& timer)
{
    if (data == nullptr || size == nullptr || size->x <= 0 || size->y <= 0 || size->z <= 0)
        return false;
    paddedSize = *size + IntPoint(2, 2, 2);
    const long long cells = (long long)paddedSize.x * paddedSize.y * paddedSize.z;
    if (cells > INT32_MAX) {
        LogPrintf("#mesher: grid %d x %d x %d is too large to mesh\n", size->x, size->y, size->z);
        return false;
    }
    const bool senseAbove = sense != 0;
    fallback[0] = senseAbove ? double(level) - 0.1 : double(level) + 0.1;
    fallback[1] = senseAbove ? double(level) + 0.1 : double(level) - 0.1;
    try {
        scalarMap.reset(new uint8_t[cells]);
        cellTriples.reset(new int32_t[cells]());
    } catch (const std::bad_alloc&) {
        LogPrintf("#mesher: no memory for the scalar map of %lld cells\n", cells);
        scalarMap.reset();
        cellTriples.reset();
        return false;
    }

    Split(int(cells));
    Run(kScalarMap, nullptr);
    LogPrintf("#march cubes build smap:%f\n", timer.Lap());

    strides[0] = 1;
    strides[1] = paddedSize.x;
    strides[2] = paddedSize.x * paddedSize.y;
    turn = 0;
    Run(kVertices, nullptr);
    LogPrintf("#march cubes vertices:%f\n", timer.Lap());

    Run(kInterest, nullptr);
    Run(kInterest, nullptr);
    LogPrintf("#march cubes interest:%f\n", timer.Lap());

    turn = 0;
    Run(kConnection, nullptr);

    cellTriples.reset();
    scalarMap.reset();
    tripleList.Free();
    return true;
}

bool Mesher::CellInside(const IntPoint& q) const
{
    const bool inGrid = q.x >= 0 && q.y >= 0 && q.z >= 0 && q.x < size->x && q.y < size->y && q.z < size->z;
    if (inGrid)
        return (level < data[q.LinearIndex(*size)]) == (sense != 0);
    return surface != nullptr && surface->level > float(q[surface->axis]);
}

// A margin cell, or a cell whose value is not finite (a crossing would be
// interpolated towards it), takes the fallback value of its inside bit.
double Mesher::CellValue(const IntPoint& q, int insideBit) const
{
    const bool inGrid = q.x >= 0 && q.y >= 0 && q.z >= 0 && q.x < size->x && q.y < size->y && q.z < size->z;
    if (inGrid) {
        const float value = data[q.LinearIndex(*size)];
        if (std::isfinite(value))
            return value;
    }
    return fallback[insideBit];
}

void Mesher::ScalarMapPass(const Job& job)
{
    CellWalker walker(job.first, paddedSize);
    uint8_t* map = scalarMap.get();
    for (int cell = job.first; cell < job.first + job.count; ++cell, walker.Advance())
        map[cell] = CellInside(walker.GridCell()) ? kInsideBit : 0;
}

void Mesher::VertexPass(const Job& job)
{
    iArray<Vector> localVertices(kLocalVertices, 4);
    iArray<int> localTriples(kLocalTriples, 4);
    iArray<int> crossingCells(kLocalVertices, 4);
    uint8_t* map = scalarMap.get();
    CellWalker walker(job.first, paddedSize);
    for (int cell = job.first; cell < job.first + job.count; ++cell, walker.Advance()) {
        int triple[3] = {-1, -1, -1};
        const IntPoint q = walker.GridCell();
        const int inside = LoadByte(map[cell]) & kInsideBit;
        bool crossed = false;
        for (int e = 0; e < 3; ++e) {
            if (walker.IsLast(e))
                continue;
            const int neighbourInside = LoadByte(map[cell + strides[e]]) & kInsideBit;
            if (neighbourInside == inside)
                continue;
            AddBits(map[cell], EdgeBit(e));
            IntPoint next = q;
            ++next[e];
            const double v0 = CellValue(q, inside);
            const double v1 = CellValue(next, neighbourInside);
            Vector position = q.ToVector();
            position[e] = float(q[e] + (double(level) - v0) / (v1 - v0));
            triple[e] = localVertices.Append(position) - 1;
            crossed = true;
        }
        if (crossed) {
            for (int entry : triple)
                localTriples.Append(entry);
            crossingCells.Append(cell);
        }
    }

    WaitForTurn(job.index);
    const int vertexBase = vertices.Count();
    const int tripleBase = tripleList.Count();
    vertices.SetCount(vertexBase + localVertices.Count());
    for (int i = 0; i < localVertices.Count(); ++i)
        vertices[vertexBase + i].position = localVertices[i];
    tripleList.SetCount(tripleBase + localTriples.Count());
    for (int i = 0; i < localTriples.Count(); ++i)
        tripleList[tripleBase + i] = localTriples[i] < 0 ? -1 : localTriples[i] + vertexBase;
    turn.fetch_add(1);
    for (int k = 0; k < crossingCells.Count(); ++k)
        cellTriples[crossingCells[k]] = tripleBase + 3 * k;
}

void Mesher::InterestPass(const Job& job)
{
    uint8_t* map = scalarMap.get();
    CellWalker walker(job.first, paddedSize);
    for (int cell = job.first; cell < job.first + job.count; ++cell, walker.Advance())
        for (int g = 0; g < 3; ++g) {
            if (walker.IsLast(g))
                continue;
            const int neighbourMarks = (LoadByte(map[cell + strides[g]]) >> 1) & ~(1 << g);
            if (neighbourMarks != 0)
                AddBits(map[cell], EdgeBit(g));
        }
}

void Mesher::ConnectionPass(const Job& job)
{
    iArray<TRG> local(kLocalTriangles, 4);
    CellWalker walker(job.first, paddedSize);
    for (int cell = job.first; cell < job.first + job.count; ++cell, walker.Advance())
        if (!walker.IsLast(0) && !walker.IsLast(1) && !walker.IsLast(2))
            TriangulateCube(cell, local);

    WaitForTurn(job.index);
    triangles.AppendArray(local);
    turn.fetch_add(1);
}

void Mesher::TriangulateCube(int cell, iArray<TRG>& out) const
{
    const uint8_t* map = scalarMap.get();
    if (map[cell] < 2)
        return;
    int corners[8];
    int cubeIndex = 0;
    for (int i = 0; i < 8; ++i) {
        corners[i] = cell + kCornerOffsets[i][0] * strides[0] + kCornerOffsets[i][1] * strides[1] +
                     kCornerOffsets[i][2] * strides[2];
        cubeIndex |= (map[corners[i]] & kInsideBit) << i;
    }
    auto edgeVertex = [&](int edge) {
        const CubeEdge& e = kCubeEdges[edge];
        return tripleList[cellTriples[corners[e.corner]] + e.axis];
    };
    // The first two corners are swapped against the table, so that the
    // right-hand normal points away from the inside corners.
    for (const int32_t* row = kTriangleTable[cubeIndex]; *row != -1; row += 3)
        out.Append(TRG{{edgeVertex(row[1]), edgeVertex(row[0]), edgeVertex(row[2])}});
}
