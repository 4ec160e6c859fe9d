/*
 * Builds a box as six corner loops, cuts it down one plane at a time and measures what is left.
 * Clip trims each face on its own and collects the points where edges cross the plane; Cap then
 * chains those points into the face that closes the hole, and later cuts trim that face like the
 * others. Faces are emptied rather than removed, so the box faces keep indices 0 to 5 and caps
 * follow from 6.
 */
#include "render/base/ConvexPolyhedron.h"

namespace GlimraUtils {

namespace {

constexpr float kFar = 1e20f;
// Compared with a squared distance, so cut points count as one when they are closer than 0.001.
constexpr float kSameCutPoint = 1e-6f;

// Corner k of a box: bit 0 picks x from the maximum, bit 1 y, bit 2 z.
Vector BoxCorner(const Vector& minimum, const Vector& maximum, int bits)
{
    return Vector(bits & 1 ? maximum.x : minimum.x, bits & 2 ? maximum.y : minimum.y, bits & 4 ? maximum.z : minimum.z);
}

float SquaredDistance(const Vector& a, const Vector& b)
{
    const Vector d = a - b;
    return Dot(d, d);
}

}  // namespace

ConvexPolyhedron ConvexPolyhedron::FromBox(const Vector& minimum, const Vector& maximum)
{
    // Each row walks round its face, neighbours differing in one bit: 0, 1, 3, 2 stays at minimum
    // z, and 7, 3, 1, 5 at maximum x.
    static constexpr int kFaceCorners[6][4] = {{0, 1, 3, 2}, {0, 1, 5, 4}, {0, 4, 6, 2},
                                               {7, 6, 4, 5}, {7, 6, 2, 3}, {7, 3, 1, 5}};
    ConvexPolyhedron body;
    for (const auto& k : kFaceCorners)
        body.AddFace(Quad(BoxCorner(minimum, maximum, k[0]), BoxCorner(minimum, maximum, k[1]),
                          BoxCorner(minimum, maximum, k[2]), BoxCorner(minimum, maximum, k[3])));
    return body;
}

ConvexPolyhedron::PolyhedronFace ConvexPolyhedron::Quad(const Vector& a, const Vector& b, const Vector& c,
                                                        const Vector& d)
{
    PolyhedronFace face;
    for (const Vector& corner : {a, b, c, d})
        face.Append(corner);
    return face;
}

void ConvexPolyhedron::Clip(const CameraFrustum::Plane& plane)
{
    // Cut points come in pairs, one (entry, exit) pair per face crossed, so
    // the cap can follow the cut edges face by face.
    iArray<Vector> cuts(0, 4);
    for (int f = 0; f < faces.Count(); ++f) {
        PolyhedronFace& face = faces[f];
        const int n = face.Count();
        PolyhedronFace kept;
        bool firstOutside = false, previousOutside = false;
        for (int j = 0; j < n; ++j) {
            const bool outside = plane.Distance(face[j]) < 0;
            if (j == 0) {
                firstOutside = outside;
            } else if (outside != previousOutside) {
                Vector cut;
                plane.Intersect(cut, face[j - 1], face[j]);
                kept.Append(cut);
                cuts.Append(cut);
            }
            if (!outside)
                kept.Append(face[j]);
            // The edge from the last corner back to the first comes after the last corner is kept,
            // so its cut lands in loop order.
            if (j == n - 1 && n > 1 && outside != firstOutside) {
                Vector cut;
                plane.Intersect(cut, face[0], face[n - 1]);
                kept.Append(cut);
                cuts.Append(cut);
            }
            previousOutside = outside;
        }
        face = kept;
    }
    if (cuts.Count() > 0)
        AddFace(Cap(cuts));
}

// Chains the cut pairs into one loop: from the last corner, the pair that
// starts there gives the next corner.
ConvexPolyhedron::PolyhedronFace ConvexPolyhedron::Cap(iArray<Vector>& cuts)
{
    PolyhedronFace cap;
    cap.Append(cuts[0]);
    if (cuts.Count() > 1)
        cap.Append(cuts[1]);
    cuts.Remove(0, std::min(cuts.Count(), 2), true);
    // Stops with one pair left, since that pair only leads back to the first corner: six pairs
    // give 2 corners up front and 4 from the loop, a hexagon.
    while (cuts.Count() > 2) {
        int match = -1;
        for (int i = 0; i < cuts.Count() && match < 0; ++i)
            if (SquaredDistance(cuts[i], *cap.Last()) < kSameCutPoint)
                match = i;
        if (match < 0)
            break;
        // Pairs start at even indices: a match at 5 takes its partner 4, and both are removed from
        // index 4 on.
        cap.Append(cuts[match % 2 ? match - 1 : match + 1]);
        cuts.Remove(match / 2 * 2, 2, true);
    }
    return cap;
}

void ConvexPolyhedron::GetBounds(Vector& minimum, Vector& maximum) const
{
    minimum = Vector(kFar, kFar, kFar);
    maximum = Vector(-kFar, -kFar, -kFar);
    for (int f = 0; f < faces.Count(); ++f)
        for (int j = 0; j < faces[f].Count(); ++j) {
            const Vector& p = faces[f][j];
            minimum = Vector(std::min(minimum.x, p.x), std::min(minimum.y, p.y), std::min(minimum.z, p.z));
            maximum = Vector(std::max(maximum.x, p.x), std::max(maximum.y, p.y), std::max(maximum.z, p.z));
        }
}

}  // namespace GlimraUtils
