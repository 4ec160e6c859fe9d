/*
 * BuildMesh runs the stages in order on the calling thread: marching cubes, adjacency, extension,
 * smoothing, displacement, normals and the underwater quad. The parallel stages come back through
 * Run, which picks the pass body by the job's pass number. The stages share the vertex, triangle
 * and adjacency arrays, so a stage that changes triangles has to leave the adjacency matching for
 * later ones. A failed march or a stop during extension ends the build early.
 */
#include "render/mesher/Mesher.h"

#include <thread>

#include "foundation/Log.h"
#include "foundation/PerfTimer.h"

Mesher::Mesher() = default;

// The arrays go before the pool, whose destructor ends the workers.
Mesher::~Mesher()
{
    triangles.Free();
    vertices.Free();
    edgeMidpoints.Free();
    undisplaced.Free();
    adjacency.Free();
    active.Free();
    tripleList.Free();
    smoothing.Free();
}

void Mesher::Run(Job& job)
{
    switch (job.pass) {
    case kScalarMap:
        ScalarMapPass(job);
        break;
    case kVertices:
        VertexPass(job);
        break;
    case kInterest:
        InterestPass(job);
        break;
    case kConnection:
        ConnectionPass(job);
        break;
    case kCentroids:
    case kUmbrellaVolumes:
    case kVolumeAveraging:
    case kMoveTowardsCentroid:
    case kSmoothingWeights:
    case kWeightAveraging:
        SmoothingPass(job);
        break;
    case kDisplacement:
        DisplacementPass(job);
        break;
    case kNormalFinishing:
        NormalPass(job);
        break;
    case kEdgeSplitMarking:
        EdgeSplitPass(job);
        break;
    default:
        break;
    }
}

void Mesher::BuildMesh(const float* data, const IntPoint* size, float level, const WATERSURFACE* surface,
                       int32_t sense, int32_t smoothIterations, int32_t computeNormals)
{
    this->data = data;
    this->size = size;
    this->level = level;
    this->surface = surface;
    this->sense = sense;
    Start(-1);

    PerfTimer timer;
    timer.Start();
    vertices.Reset(kReservedVertices);
    triangles.Reset(kReservedTriangles);
    undisplaced.SetCount(0);
    timer.Lap();

    if (!MarchCubes(timer))
        return;
    BuildAdjacency();

    active.SetCount(vertices.Count());
    for (int i = 0; i < active.Count(); ++i)
        active[i] = i;
    // Set up before the extension and the subdivision, which project through this camera.
    if (surface != nullptr)
        camera.Setup(*surface);

    if (surface != nullptr && surface->extend != 0 && surface->level > 0.0f)
        Extend();
    if (stopped) {
        Discard();
        return;
    }
    LogPrintf("#mesher: extend time %f vrt:%d trg:%d\n", timer.Lap(), vertices.Count(), triangles.Count());

    if (smoothIterations != 0)
        Smooth(smoothIterations);
    if (surface != nullptr && surface->displace != 0)
        Displace();
    if (computeNormals != 0)
        ComputeNormals();
    if (surface != nullptr && surface->level > surface->cameraPosition[surface->axis])
        AddUnderwaterQuad();
}

// A counting sort of triangles by corner: count per vertex, turn the counts into start offsets,
// then fill. Counts 2, 1, 3 give starts 0, 2, 3. Each list ends up in ascending triangle order.
void Mesher::BuildAdjacency()
{
    const int nv = vertices.Count();
    for (int v = 0; v < nv; ++v)
        vertices[v].triangleCount = 0;
    const int nt = triangles.Count();
    for (int t = 0; t < nt; ++t)
        for (int32_t corner : triangles[t].v)
            ++vertices[corner].triangleCount;
    adjacency.SetCount(3 * nt);
    int32_t next = 0;
    for (int v = 0; v < nv; ++v) {
        vertices[v].firstTriangle = next;
        next += vertices[v].triangleCount;
        // Cleared to serve as the fill position below, which brings it back to the full count.
        vertices[v].triangleCount = 0;
    }
    for (int t = 0; t < nt; ++t)
        for (int32_t corner : triangles[t].v) {
            VERTEX& vertex = vertices[corner];
            adjacency[vertex.firstTriangle + vertex.triangleCount++] = t;
        }
}

bool Mesher::StopRequested()
{
    // The answer latches: after the first true the callback is not asked again, and an empty
    // callback means no stop.
    if (!stopped && stopRequested)
        stopped = stopRequested();
    return stopped;
}

void Mesher::Discard()
{
    vertices.SetCount(0);
    triangles.SetCount(0);
    undisplaced.SetCount(0);
    active.SetCount(0);
    adjacency.SetCount(0);
}

void Mesher::WaitForTurn(int jobIndex) const
{
    // The atomic load that sees the new turn also makes the previous job's appends visible, so the
    // arrays need no lock. A job that fails to advance the counter blocks all later ones.
    while (turn.load() != jobIndex)
        std::this_thread::yield();
}
