#pragma once

#include "foundation/Vector.h"
#include "platform/glimra/sdk/PinholeCamera.h"

// The six planes that bound what a pinhole camera sees, out to a far
// distance, and the eight corners they meet in.
struct CameraFrustum {
    // normal . p + d = 0 on the plane; a point is inside where it is >= 0.
    struct Plane {
        GlimraUtils::Vector normal;
        GlimraUtils::Vector point;
        float d = 0;

        float Distance(const GlimraUtils::Vector& p) const;
        // Where the segment from a to b crosses the plane.
        void Intersect(GlimraUtils::Vector& out, const GlimraUtils::Vector& a, const GlimraUtils::Vector& b) const;
    };

    enum PlaneIndex { kTop, kBottom, kLeft, kRight, kNear, kFar };
    enum CornerIndex {
        kNearTopLeft,
        kNearTopRight,
        kNearBottomLeft,
        kNearBottomRight,
        kFarTopLeft,
        kFarTopRight,
        kFarBottomLeft,
        kFarBottomRight
    };

    Plane planes[6];
    GlimraUtils::Vector corners[8];
    float fieldOfView = 0.7853982f;  // vertical, radians
    // When set, plane kBottom is the camera's horizon: only the view above
    // the camera's horizontal centre plane stays inside.
    bool upperHalf = false;

    // Fills planes and corners from the camera's eye and axes, fieldOfView
    // and upperHalf, for an image of width x height out to far (> 0.01).
    void Init(const GlimraUtils::PinholeCamera& camera, float far, int width, int height);
};
