// Displacement of every vertex by the surface object, and the view-dependent
// subdivision that splits edges which look long on screen.

#include <algorithm>
#include <cmath>
#include <thread>

#include "foundation/Log.h"
#include "foundation/PerfTimer.h"
#include "foundation/Random.h"
#include "render/mesher/Mesher.h"
#include "render/mesher/VectorAxis.h"

using GlimraUtils::Vector;

namespace {

// Displace measures a mean displacement, moves each vertex while keeping its old position in
// undisplaced, and, if extension is on, calls Subdivide up to three times. In each step parallel
// jobs measure projected edges and store midpoint indices in edgeMidpoints, three slots per
// triangle; the calling thread then cuts the triangles. Midpoints are taken between undisplaced
// positions and displaced on their own, so undisplaced must match vertices in length and order.
// Jobs append by the shared turn counter, which must be 0 when they start.
constexpr int kScaleSamples = 1000;
constexpr float kScaleReach = 100000.0f;  // grid units along the view
constexpr int kMaxSubdivisionSteps = 3;
constexpr int kMaxSplitsPerVertex = 20;
// An edge may exceed the wanted step by 30 percent before it splits: a horizontal step of 2 pixels
// splits edges wider than 2.6.
constexpr float kStepSlack = 1.3f;

}  // namespace

void Mesher::Displace()
{
    PerfTimer timer;
    timer.Start();
    // The mean vertical displacement along the horizontal view direction.
    Vector direction = camera.view;
    direction.z = 0.0f;
    if (!NormaliseIfPossible(direction))
        direction.Set(1.0f, 0.0f, 0.0f);
    uint32_t state = 0;
    SeedFromIndex(state, 345);
    double sum = 0.0;
    for (int i = 0; i < kScaleSamples; ++i) {
        const float u = float(RandomUniform(state) * kScaleReach);
        Vector d;
        surface->Eval(d, direction * u, 0);
        sum += std::fabs(d[surface->axis]);
    }
    displacementScale = float(sum / kScaleSamples);
    LogPrintf("#mesher: displfactor:%f \n", displacementScale);

    turn = 0;
    // Sized before the jobs start, because they store into it by index and in parallel.
    undisplaced.SetCount(vertices.Count());
    Split(vertices.Count());
    Run(kDisplacement, nullptr);
    LogPrintf("#mesher: displacement %f\n", timer.Lap());

    if (surface->extend == 0)
        return;
    for (int step = 0; step < kMaxSubdivisionSteps; ++step) {
        const int more = Subdivide();
        LogPrintf("#mesher: subdiv %d %f\n", step, timer.Lap());
        if (more == 0)
            break;
    }
}

void Mesher::DisplacementPass(const Job& job)
{
    for (int k = job.first; k < job.first + job.count; ++k) {
        Vector& p = vertices[k].position;
        undisplaced[k] = p;
        Vector d;
        surface->Eval(d, p, job.index);
        p += d;
    }
}

int Mesher::Subdivide()
{
    const int minusOne = -1;
    const int oldTriangles = triangles.Count();
    edgeMidpoints.SetCount(0);
    // Slots must start at -1, since both the marking and the cutting read a negative slot as an
    // unsplit edge.
    edgeMidpoints.SetCount(3 * oldTriangles, &minusOne);
    // One item per job makes job.first a starting offset instead of a range: with 4 threads, the
    // job at 1 visits vertices 1, 5, 9 and so on.
    Split(threadCount);
    turn = 0;
    splitVertexCount = vertices.Count();
    Run(kEdgeSplitMarking, nullptr);

    // A split edge adds one triangle on each side, hence two per new vertex: 500 midpoints reserve
    // 1100 entries.
    iArray<TRG> added(2 * (vertices.Count() - splitVertexCount) + 100, 4);
    SplitTriangles(oldTriangles, added);
    triangles.AppendArray(added);
    edgeMidpoints.Free();
    // The next step walks TrianglesOf, which is stale once corners have changed and vertices were
    // added.
    if (added.Count() > 0)
        BuildAdjacency();
    // The total already includes the new triangles and the division truncates: of 1000 triangles,
    // 101 new ones ask for another step and 100 do not.
    return triangles.Count() / 10 < added.Count();
}

// Each job owns the vertices first, first + t, ...; an edge belongs to its
// higher vertex, so both triangles of an edge get the same midpoint and no
// two jobs write the same slot.
void Mesher::EdgeSplitPass(const Job& job)
{
    struct EdgeSplit {
        int neighbour;
        int midpoint;  // in the job's own list
    };
    iArray<Vector> midpoints;
    iArray<int> setSlots;
    const Vector& eye = surface->cameraPosition;
    for (int v = job.first; v < splitVertexCount; v += threadCount) {
        const Vector& p = vertices[v].position;
        const float distance = (p - eye).Length();
        const Vector pp = camera.Project(p);
        if (!camera.InImage(pp))
            continue;
        Steps steps = StepSizes(p - eye);
        steps.horizontal *= kStepSlack;
        steps.vertical = std::max(kStepSlack * steps.vertical, surface->finestStep);
        EdgeSplit splits[kMaxSplitsPerVertex];
        int splitCount = 0;
        const int32_t* list = TrianglesOf(v);
        for (int i = 0; i < vertices[v].triangleCount; ++i) {
            const int t = list[i];
            const TRG& tri = triangles[t];
            if (tri.v[0] == tri.v[1] || tri.v[1] == tri.v[2] || tri.v[0] == tri.v[2])
                continue;
            for (int c = 0; c < 3; ++c) {
                const int u = tri.v[c];
                if (u >= v)
                    continue;
                int midpoint = -1;
                // The second triangle on an edge reuses the midpoint made for the first, which
                // keeps the mesh free of cracks there.
                for (int k = 0; k < splitCount && midpoint < 0; ++k)
                    if (splits[k].neighbour == u)
                        midpoint = splits[k].midpoint;
                if (midpoint < 0) {
                    const Vector& q = vertices[u].position;
                    const Vector pq = camera.Project(q);
                    if (!camera.InImage(pq))
                        continue;
                    const float dx = std::fabs(pq.x - pp.x);
                    float dy = pq.y - pp.y;
                    // After the flip dy is the nearer end's y minus the farther end's. Ends at 300
                    // (near) and 290 (far) give 10; swapped they give -10, which cannot pass the
                    // vertical test.
                    if ((q - eye).Length() > distance)
                        dy = -dy;
                    // Once the list is full, further long edges of this vertex stay whole. The
                    // count never drops, so both triangles of such an edge agree.
                    if (!((dx > steps.horizontal || dy > steps.vertical) && splitCount < kMaxSplitsPerVertex))
                        continue;
                    midpoint = midpoints.Append((undisplaced[v] + undisplaced[u]) * 0.5f) - 1;
                    splits[splitCount++] = EdgeSplit{u, midpoint};
                }
                // The slot of an edge is the corner opposite it.
                const int after = (c + 1) % 3;
                const int before = (c + 2) % 3;
                // With t = 5, u at corner 0 and v at corner 1, the opposite corner is 2 and the
                // slot is 17.
                const int slot = 3 * t + (tri.v[after] == v ? before : after);
                // A slot listed twice would have the vertex base added to it twice.
                if (edgeMidpoints[slot] == -1)
                    setSlots.Append(slot);
                edgeMidpoints[slot] = midpoint;
            }
        }
    }
    AppendMidpoints(job, midpoints, setSlots);
}

// Displaces the job's midpoints and, once every job has stopped reading the
// vertices, appends them in turn order and points the job's slots at them.
void Mesher::AppendMidpoints(const Job& job, const iArray<Vector>& midpoints, const iArray<int>& setSlots)
{
    iArray<Vector> displaced(midpoints.Count(), 4);
    for (int i = 0; i < midpoints.Count(); ++i) {
        Vector d;
        surface->Eval(d, midpoints[i], 0);
        displaced.Append(midpoints[i] + d);
    }

    // The counter first serves as a barrier: 4 jobs take it from 0 to -4, then job 0 resets it to
    // 0 and the turns begin. Every job must get here, even without midpoints, or job 0 spins
    // forever. Resizing vertices earlier could move storage that others still read.
    turn.fetch_sub(1);
    if (job.index == 0) {
        while (turn.load() != -threadCount)
            std::this_thread::yield();
        turn = 0;
    }
    WaitForTurn(job.index);
    const int base = vertices.Count();
    vertices.SetCount(base + displaced.Count());
    for (int i = 0; i < displaced.Count(); ++i) {
        vertices[base + i].position = displaced[i];
        vertices[base + i].normal.MakeZero();
        vertices[base + i].firstTriangle = 0;
    }
    undisplaced.AppendArray(midpoints);
    // Slots held indices into the job's own list; with base 1000, local midpoint 3 becomes vertex
    // 1003.
    for (int i = 0; i < setSlots.Count(); ++i)
        edgeMidpoints[setSlots[i]] += base;
    turn.fetch_add(1);
}

// Every split keeps the triangle's orientation.
void Mesher::SplitTriangles(int oldTriangleCount, iArray<TRG>& added)
{
    for (int t = 0; t < oldTriangleCount; ++t) {
        int32_t* tri = triangles[t].v;
        const int* mid = edgeMidpoints.Data() + 3 * t;
        const int setCount = (mid[0] >= 0) + (mid[1] >= 0) + (mid[2] >= 0);
        if (setCount == 1) {
            const int s = mid[0] >= 0 ? 0 : mid[1] >= 0 ? 1 : 2;
            // For corners (A, B, C) with M on BC, s is 0: (M, A, B) is added and the old triangle
            // becomes (A, M, C).
            added.Append(TRG{{mid[s], tri[s], tri[(s + 1) % 3]}});
            tri[(s + 1) % 3] = mid[s];
        } else if (setCount == 2) {
            const int n = mid[0] < 0 ? 0 : mid[1] < 0 ? 1 : 2;
            const int a = (n + 1) % 3;
            const int b = (n + 2) % 3;
            // The shorter corner-to-midpoint diagonal splits the quad.
            const float alongB = (undisplaced[tri[b]] - undisplaced[mid[b]]).LengthSquared();
            const float alongA = (undisplaced[tri[a]] - undisplaced[mid[a]]).LengthSquared();
            const int c = alongB > alongA ? a : b;
            // Corner n lies between the two split edges and is cut off by the second triangle. The
            // old one keeps the unsplit edge and swaps n for a midpoint, so n must be read first.
            added.Append(TRG{{tri[c], mid[a], mid[b]}});
            added.Append(TRG{{mid[b], mid[a], tri[n]}});
            tri[n] = mid[c];
        } else if (setCount == 3) {
            // The three corner triangles are taken before the old one is overwritten with the
            // middle triangle.
            for (int p = 0; p < 3; ++p)
                added.Append(TRG{{tri[p], mid[(p + 2) % 3], mid[(p + 1) % 3]}});
            tri[0] = mid[0];
            tri[1] = mid[1];
            tri[2] = mid[2];
        }
    }
}
