// Feature-preserving smoothing: a vertex whose umbrella volume matches the
// smoothed volume of its surroundings keeps its place, a lone bump or dent
// is pulled to the centroid of its neighbours. The weights are worked out
// once, from the unsmoothed shape, and reused by every iteration.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "render/mesher/Mesher.h"

using GlimraUtils::Vector;

void Mesher::Smooth(int iterations)
{
    const int nv = vertices.Count();
    smoothing.SetCount(nv);
    // Vertices outside active keep these zeros and would count as zero in their neighbours'
    // averages.
    std::fill_n(smoothing.Data(), nv, SMVRT{0.0f, 0.0f, 0.0f, 0, 0});
    for (int v = 0; v < nv; ++v)
        vertices[v].mark = -1;

    // Each triangle gives a vertex at most two neighbours, so the lists fit
    // in twice the triangle counts (rim and zipper vertices can have many).
    long long capacity = 0;
    for (int s = 0; s < active.Count(); ++s)
        capacity += 2LL * vertices[active[s]].triangleCount;
    neighbourBuffer.SetCount(int(std::min<long long>(capacity, INT32_MAX)));
    int used = 0;
    for (int s = 0; s < active.Count(); ++s) {
        const int v = active[s];
        SMVRT& record = smoothing[v];
        record.firstNeighbour = used;
        const int32_t* list = TrianglesOf(v);
        for (int i = 0; i < vertices[v].triangleCount; ++i)
            for (int corner : triangles[list[i]].v)
                if (corner != v && vertices[corner].mark != s) {
                    // Stamping the corner with the position s enters it once per list, with no
                    // need to clear the marks between vertices.
                    vertices[corner].mark = s;
                    neighbourBuffer[used++] = corner;
                }
        record.neighbourCount = used - record.firstNeighbour;
    }

    Split(active.Count());
    for (int it = 0; it < iterations; ++it) {
        // Centroids are renewed in every iteration because the vertices have moved. The passes
        // follow one another because each reads what the one before left in the neighbours.
        Run(kCentroids, nullptr);
        if (it == 0) {
            Run(kUmbrellaVolumes, nullptr);
            for (int round = 0; round < 3; ++round) {
                Run(kVolumeAveraging, nullptr);
                // Copied after the pass has finished: while it runs, other vertices still read the
                // old value.
                for (int s = 0; s < active.Count(); ++s)
                    smoothing[active[s]].value = smoothing[active[s]].scratch;
            }
            Run(kSmoothingWeights, nullptr);
            Run(kWeightAveraging, nullptr);
        }
        Run(kMoveTowardsCentroid, nullptr);
    }
    neighbourBuffer.Free();
}

void Mesher::SmoothingPass(const Job& job)
{
    for (int s = job.first; s < job.first + job.count; ++s) {
        const int v = active[s];
        VERTEX& vertex = vertices[v];
        SMVRT& record = smoothing[v];
        const int32_t* neighbours = neighbourBuffer.Data() + record.firstNeighbour;
        const int k = record.neighbourCount;
        switch (job.pass) {
        case kCentroids: {
            if (k == 0) {
                // The normal serves as storage for the centroid until ComputeNormals overwrites
                // it, so normals have to be computed after smoothing. Without neighbours the
                // vertex is its own centroid and stays put.
                vertex.normal = vertex.position;
                break;
            }
            Vector sum(0.0f, 0.0f, 0.0f);
            for (int i = 0; i < k; ++i)
                sum += vertices[neighbours[i]].position;
            vertex.normal = sum * (1.0f / float(k));
            break;
        }
        // Sums six times the signed volume of the tetrahedra between the centroid and the
        // triangles round the vertex. Bumps and dents get opposite signs and cancel in the
        // averaging.
        case kUmbrellaVolumes: {
            const Vector& centroid = vertex.normal;
            const Vector pv = vertex.position - centroid;
            float volume = 0.0f;
            const int32_t* list = TrianglesOf(v);
            for (int i = 0; i < vertex.triangleCount; ++i) {
                const TRG& t = triangles[list[i]];
                // Finds the vertex's corner so that pu and pw follow it in the triangle's own
                // order, on which the sign depends.
                const int at = t.v[0] == v ? 0 : t.v[1] == v ? 1 : 2;
                const Vector& pu = vertices[t.v[(at + 1) % 3]].position;
                const Vector& pw = vertices[t.v[(at + 2) % 3]].position;
                volume += Dot(Cross(pu - centroid, pw - centroid), pv);
            }
            record.volume = volume;
            record.value = volume;
            break;
        }
        case kVolumeAveraging: {
            float sum = record.value;
            for (int i = 0; i < k; ++i)
                sum += smoothing[neighbours[i]].value;
            record.scratch = sum / float(k + 1);
            break;
        }
        case kSmoothingWeights:
            // A volume of 2 whose surroundings average 0.5 gives 1 - 2 * 0.5 / 2 = 0.5. An average
            // equal to the volume clamps to 0 and keeps the vertex; an almost flat umbrella gets
            // the full weight, which also avoids dividing by nearly zero.
            if (std::fabs(record.volume) > 0.0001f)
                record.scratch = std::clamp(1.0f - 2.0f * record.value / record.volume, 0.0f, 1.0f);
            else
                record.scratch = 1.0f;
            break;
        case kWeightAveraging: {
            if (k == 0) {
                record.value = record.scratch;
                break;
            }
            // The vertex's own weight counts as much as its neighbours' together: with four
            // neighbours, 1 of its own and 0 around it give 4 / 8 = 0.5.
            float sum = float(k) * record.scratch;
            for (int i = 0; i < k; ++i)
                sum += smoothing[neighbours[i]].scratch;
            record.value = sum / float(2 * k);
            break;
        }
        case kMoveTowardsCentroid:
            // Reads just the stored centroid and weight, so it does not matter in which order
            // vertices move.
            vertex.position += (vertex.normal - vertex.position) * record.value;
            break;
        default:
            break;
        }
    }
}
