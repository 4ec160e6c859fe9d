#pragma once

#include <cstdint>

#include "foundation/DVector.h"
#include "foundation/Vector.h"
#include "platform/glimra/sdk/RayRecords.h"

namespace GlimraUtils {

// A camera ray: origin in world space, unit direction.
struct CameraRay {
    DVector origin{0, 0, 0};
    Vector direction{0, 0, 1};
};

// How a camera ray changes per image pixel: the origin along image x and y,
// then the direction along image x and y.
struct CameraRayDerivatives {
    Vector originDx, originDy, directionDx, directionDy;
};

// The image rows a camera fills a bunch from, one entry per lane.
struct CameraSampleRows {
    const double* imageX;
    const double* imageY;
    const float* lensU1;
    const float* lensU2;
};

// The twelve derivative rows GetRays fills when asked, one entry per lane.
struct CameraDerivativeRows {
    float rows[12][RayBunch::kLanes];
};

// What the renderer asks of a camera. Every const operation may run on
// several render threads at once.
class Camera {
public:
    virtual ~Camera() = default;
    // The ray through image point (x, y), pixel centres at half-integers and
    // y down, through lens sample (u1, u2) in [0, 1)^2; fills the derivatives
    // when given. Nonzero when a ray exists.
    virtual int GetRay(double x, double y, float u1, float u2, CameraRay& ray,
                       CameraRayDerivatives* derivatives) const = 0;
    // GetRay for each of count lanes of the bunch: writes the bunch's origin
    // and direction rows, one result byte per lane, and the derivative rows
    // when derivatives is given. 1 when every lane had a ray.
    virtual int GetRays(RayBunch& bunch, int count, const CameraSampleRows& rows, uint8_t* results,
                        CameraDerivativeRows* derivatives) const = 0;
};

// The renderer's pinhole camera with an optional thin lens. Its axes follow
// the host's convention right x up = -view. Built from the scene statement's
// eye, target, up and horizontal field of view through LookAt.
class PinholeCamera : public Camera {
public:
    // The scene statement's default view: from (0, 0, -10) at the origin, y
    // up, 45 degrees across a 640 x 480 image.
    PinholeCamera();
    // An image of width x height pixels of pixelAspect, fieldOfView the
    // horizontal angle in radians; the frame is LookAt's default.
    PinholeCamera(float width, float height, float fieldOfView, float pixelAspect);

    int GetRay(double x, double y, float u1, float u2, CameraRay& ray,
               CameraRayDerivatives* derivatives) const override;
    int GetRays(RayBunch& bunch, int count, const CameraSampleRows& rows, uint8_t* results,
                CameraDerivativeRows* derivatives) const override;
    // Where the line from lens sample (u1, u2) through point meets the image;
    // (0, 0) for a point behind the focus plane's side of the eye. Returns 0.
    int ProjectThroughLens(const Vector& point, float& x, float& y, float u1, float u2) const;
    // Eye at position, looking at target; a hint along the view takes the
    // world axis farthest from it, so the frame stays finite.
    void LookAt(const Vector& eye, const Vector& target, const Vector& upHint);
    // Stores the four vectors as given, without normalising.
    void SetFrame(const Vector& eye, const Vector& viewAxis, const Vector& upAxis, const Vector& rightAxis);
    void SetExtra(int32_t i, float a, float b);
    // Distance of point from the eye along the view axis.
    double GetDepth(const Vector& point) const;
    // Image x, image y and 1 / depth of a point in front of the camera.
    Vector& Project(Vector& out, const Vector& point) const;

    // The scene statement: LookAt with the eye in double precision, and the
    // horizontal field of view in degrees.
    void Aim(const DVector& eye, const Vector& target, const Vector& upHint, float horizontalFovDegrees);
    // The unit direction through image point (px, py) of a width x height
    // image of square pixels, whatever image size the camera holds.
    Vector DirectionThrough(double px, double py, int width, int height) const;
    // Distance from the eye to the point LookAt aimed at.
    float TargetDistance() const { return targetDistance; }

    DVector position{0, 0, 0};
    Vector right{1, 0, 0};
    Vector up{0, 1, 0};
    Vector view{0, 0, -1};
    int32_t extraInt = 0;
    float extraA = 0, extraB = 0;
    float fieldOfView = 0;  // horizontal, radians
    float pixelStepX = 0;   // image-plane width of one pixel at distance 1
    float pixelStepY = 0;   // negative: image y grows downward
    float width = 0, height = 0;
    float aperture = 0;  // lens radius; 0 is a pinhole
    float focusDistance = 1;
    float lensExponent = 1;
    int32_t bladesOn = 0;  // 0 circular lens, else polygonal
    int32_t bladeCount = 6;
    float bladeRotation = 0;  // radians
    float anisotropy = 0;

private:
    struct LensPoint {
        float x, y;
    };
    // The lens point of sample (u1, u2) in the lens plane, in world units.
    LensPoint LensSample(float u1, float u2) const;
    float targetDistance = 1;
};

}  // namespace GlimraUtils
