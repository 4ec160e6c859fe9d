/*
 * Trims the extra cells an adaptive grid may grow by to the part a chosen camera sees.
 * GetFittedLimits fills in the adaptive limits and, with the fit switched on and a camera picked,
 * hands them to FitLimitsToCamera. That builds the fully grown box in the simulator's object
 * space, cuts it with the camera's frustum planes moved into the same space, and turns the bounds
 * of the remainder back into cell counts. An early return on either level leaves the adaptive
 * limits as they were.
 */
#include <algorithm>
#include <cmath>

#include "max/framework/SceneHelpers.h"
#include "max/framework/TransformConversion.h"
#include "max/simulator/Simulator.h"
#include "max/simulator/params/ParamIds.h"
#include "platform/maxsdk/sdk/CameraObject.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "render/base/CameraFrustum.h"
#include "render/base/ConvexPolyhedron.h"

namespace {

using GlimraUtils::Vector;

constexpr float kPi = 3.14159265f;
constexpr double kFloorLimit = 1073741824.0;  // 2^30

// The whole cells below a bound, kept where an int can hold them.
int32_t FloorCells(float bound, float cellSize, bool minimumSide)
{
    // Rounds towards minus infinity, not towards zero: a bound of -12.4 with cells of 1 gives -13,
    // which keeps a partly seen cell on the lower side. The clamp brings a huge or infinite bound
    // into the range of int32_t before the cast.
    double cells = std::floor(double(bound) / double(cellSize));
    cells = minimumSide ? std::min(cells, kFloorLimit) : std::max(cells, -kFloorLimit);
    return int32_t(std::clamp(cells, -kFloorLimit, kFloorLimit));
}

// A world plane in the simulator's object space: the point through the
// inverse node transform, the normal through the node's axes (the inverse
// transpose), so a scaled node keeps its planes. False for a normal that
// cannot be normalised.
bool ToObjectSpace(CameraFrustum::Plane& plane, const Matrix3& worldToObject, const Matrix3& objectToWorld)
{
    const Point3 n = ToPoint3(plane.normal);
    // Points are row vectors here, so each object axis is a row of the matrix, and its dot product
    // with the world normal gives one component of the object-space normal.
    const Point3 moved(objectToWorld.GetRow(0) % n, objectToWorld.GetRow(1) % n, objectToWorld.GetRow(2) % n);
    const float largest = std::max({std::fabs(moved.x), std::fabs(moved.y), std::fabs(moved.z)});
    // Written as a negated "greater than" so that a zero normal (0 > 0) and one holding NaN both
    // fail, before Normalize would divide by the length.
    if (!(1e18f * moved.Length() > largest))
        return false;
    plane.normal = ToVector(Normalize(moved));
    plane.point = ToVector(worldToObject.PointTransform(ToPoint3(plane.point)));
    // The offset depends on both the normal and the point, so it is worked out again after both
    // have moved.
    plane.d = -(plane.normal.x * plane.point.x + plane.normal.y * plane.point.y + plane.normal.z * plane.point.z);
    return true;
}

}  // namespace

void CSimulator::FitLimitsToCamera(NodeExtender& extender, int32_t limits[6], INode* cameraNode, TimeValue t, int nx,
                                   int ny, int nz, float s)
{
    Object* object = BaseObjectOf(cameraNode);
    auto* camera = dynamic_cast<CameraObject*>(object);
    INode* simulatorNode = extender.GetNode();
    // An orthographic view has no frustum to fit the limits to.
    if (camera == nullptr || camera->IsOrtho() || simulatorNode == nullptr || !(s > 0))
        return;
    Interface& core = *GetCOREInterface();
    const int width = std::max(core.GetRendWidth(), 1), height = std::max(core.GetRendHeight(), 1);
    const float pixelAspect = 1.0f;  // the host's renders use square pixels
    const float fieldOfView = camera->GetFOV(t);
    const Matrix3 eye = cameraNode->GetNodeTM(t);
    const Point3 position = eye.GetTrans();
    // The grid is centred in x and y and stands on z = 0. With nx = 100, limits[0] = 20 and s =
    // 0.5 the lower x is (-50 - 20) * 0.5 = -35.
    const Point3 lo((-float(nx) / 2 - float(limits[0])) * s, (-float(ny) / 2 - float(limits[1])) * s,
                    -float(limits[2]) * s);
    const Point3 hi((float(nx) / 2 + float(limits[3])) * s, (float(ny) / 2 + float(limits[4])) * s,
                    (float(nz) + float(limits[5])) * s);
    GlimraUtils::ConvexPolyhedron seen = GlimraUtils::ConvexPolyhedron::FromBox(ToVector(lo), ToVector(hi));
    const Matrix3 objectToWorld = simulatorNode->GetObjectTM(t), worldToObject = Inverse(objectToWorld);
    GlimraUtils::PinholeCamera pinhole(float(width), float(height), fieldOfView, 1.0f);
    // A camera looks along its negative z axis, hence the negated row 2; rows 1 and 0 are its up
    // and right axes.
    pinhole.SetFrame(ToVector(position), ToVector(eye.GetRow(2) * -1.0f), ToVector(eye.GetRow(1)),
                     ToVector(eye.GetRow(0)));
    CameraFrustum frustum;
    frustum.fieldOfView = std::atan(std::tan(fieldOfView * kPi / 360.0f) / pixelAspect) * 360.0f / kPi;
    // The far plane stands beyond the box's farthest corner: it cuts nothing.
    float far = 1.0f;
    for (int corner = 0; corner < 8; ++corner) {
        // The three bits of corner choose the side on each axis: corner 5 (binary 101) is hi.x,
        // lo.y, hi.z.
        const Point3 p(corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z);
        far = std::max(far, (objectToWorld.PointTransform(p) - position).Length() * 2.0f);
    }
    frustum.Init(pinhole, far, width, height);
    for (CameraFrustum::Plane& plane : frustum.planes) {
        if (!ToObjectSpace(plane, worldToObject, objectToWorld))
            return;
        seen.Clip(plane);
    }
    Vector bmin, bmax;
    seen.GetBounds(bmin, bmax);
    // Counts cells beyond the plain grid on each side. With s = 1 and nx = 20, a seen minimum of x
    // = -12.4 gives 13 - 10 = 3 extra cells.
    const int32_t fitted[6] = {-FloorCells(bmin.x, s, true) - nx / 2, -FloorCells(bmin.y, s, true) - ny / 2,
                               -FloorCells(bmin.z, s, true),          FloorCells(bmax.x, s, false) - nx / 2,
                               FloorCells(bmax.y, s, false) - ny / 2, FloorCells(bmax.z, s, false) - nz};
    // The fit can lower a limit but not raise it, and a view that ends inside the plain grid gives
    // 0, so the grid itself is not cut.
    for (int i = 0; i < 6; ++i)
        limits[i] = std::min(limits[i], std::max(0, fitted[i]));
}

void CSimulator::GetFittedLimits(TimeValue t, int32_t limits[6])
{
    GetAdaptiveLimits(t, limits);
    IParamBlock2* sim = SimPB();
    if (!sim || !sim->GetInt(simpb::usegridfitcamera, t))
        return;
    INode* camera = sim->GetINode(simpb::grid_fit_camera, t);
    Object* object = BaseObjectOf(camera);
    if (object == nullptr || object->SuperClassID() != CAMERA_CLASS_ID)
        return;
    FitLimitsToCamera(GetNodeExtender(), limits, camera, t, GetGridCellCount(0, t), GetGridCellCount(1, t),
                      GetGridCellCount(2, t), sim->GetFloat(simpb::cellsz, 0));
}
