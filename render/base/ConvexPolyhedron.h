#pragma once

#include "foundation/Vector.h"
#include "foundation/iArray.h"
#include "render/base/CameraFrustum.h"

namespace GlimraUtils {

// A convex body as its faces, each a loop of corners. Clipping keeps every
// face, so faces may end up with no corners; the bounds ignore those.
class ConvexPolyhedron {
public:
    struct PolyhedronFace : iArray<Vector> {
        PolyhedronFace() : iArray<Vector>(0, 4) {}
    };

    // The six faces of the box from minimum to maximum.
    static ConvexPolyhedron FromBox(const Vector& minimum, const Vector& maximum);

    // Keeps the part on the plane's inside and closes the cut with a cap face.
    void Clip(const CameraFrustum::Plane& plane);

    // The box around every corner; (1e20, ..) to (-1e20, ..) when none is left.
    void GetBounds(Vector& minimum, Vector& maximum) const;

    const iArray<PolyhedronFace>& Faces() const { return faces; }

private:
    ConvexPolyhedron() : faces(0, 4) {}
    void AddFace(const PolyhedronFace& corners) { faces.Append(corners); }
    static PolyhedronFace Quad(const Vector& a, const Vector& b, const Vector& c, const Vector& d);
    static PolyhedronFace Cap(iArray<Vector>& cuts);

    iArray<PolyhedronFace> faces;
};

}  // namespace GlimraUtils
