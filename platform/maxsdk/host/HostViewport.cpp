/*
 * Maps the core's active view onto the scene, draws the objects into its window and tests pixels
 * against them. The mapping is kept in the active view, not here, so Frame has to come before
 * Snapshot or Pick. Drawing, picking and orthographic framing walk the node tree through
 * ForEachNode, which fixes the scene order they share.
 */
#include "platform/maxsdk/host/HostViewport.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "platform/maxsdk/sdk/CameraObject.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/SimpleObject.h"

namespace {

// Leaves a border: along the tighter side the content fills 1 / 1.1, about 91 percent, of the
// window.
constexpr float kMargin = 1.1f;

// Visits a parent before its children, depth first. The node passed in is not visited itself, so
// the scene's root is left out.
void ForEachNode(INode* node, const std::function<void(INode*)>& visit)
{
    for (int i = 0; i < node->NumberOfChildren(); ++i) {
        visit(node->GetChildNode(i));
        ForEachNode(node->GetChildNode(i), visit);
    }
}

// Rows: the images of the world axes in view space.
Matrix3 AxesToView(const Point3& x, const Point3& y, const Point3& z)
{
    Matrix3 m;
    m.SetRow(0, x);
    m.SetRow(1, y);
    m.SetRow(2, z);
    return m;
}

}  // namespace

bool HostViewport::Frame(int width, int height, const std::string& view, INode* node, std::string& report,
                         std::string& error)
{
    if (width < 1 || height < 1 || width > 8192 || height > 8192) {
        error = "a viewport of 1 to 8192 pixels a side, not " + std::to_string(width) + " x " + std::to_string(height);
        return false;
    }
    ViewExp& exp = core_.GetActiveViewExp();
    // Set before the view is chosen, because FrameOrthographic divides by the window's size; the
    // range check above keeps that from being zero.
    exp.getGW()->SetViewport(width, height);
    exp.SetActive(true);
    if (view == "front" || view == "top")
        return FrameOrthographic(view, report);
    // The base object is tested rather than the reference itself. Front and top have returned by
    // now, so node may be null for them.
    Object* object = node && node->GetObjectRef() ? node->GetObjectRef()->FindBaseObject() : nullptr;
    auto* camera = dynamic_cast<CameraObject*>(object);
    if (camera == nullptr) {
        error = view + " is no camera";
        return false;
    }
    TimeValue t = core_.GetTime();
    exp.SetViewCamera(node);
    exp.SetPerspective(Inverse(node->GetNodeTM(t)), camera->GetFOV(t));
    report = "viewport " + std::to_string(width) + " " + std::to_string(height) + " through " + view;
    return true;
}

// Centres the world boxes of the scene's objects, with a margin.
bool HostViewport::FrameOrthographic(const std::string& view, std::string& report)
{
    ViewExp& exp = core_.GetActiveViewExp();
    // Drops the camera that an earlier perspective framing may have left in the view.
    exp.SetViewCamera(nullptr);
    // Front turns world z into view y and world y into depth: the point (2, 5, 3) becomes (2, 3,
    // -5).
    Matrix3 axes = view == "front" ? AxesToView({1, 0, 0}, {0, 0, -1}, {0, 1, 0}) : Matrix3();
    TimeValue t = core_.GetTime();
    Box3 seen;
    ForEachNode(core_.GetRootNode(), [&](INode* node) {
        // Objects of other kinds do not widen the frame, though DrawObjects still draws them.
        auto* object = dynamic_cast<SimpleObject2*>(node->GetObjectRef());
        if (object == nullptr)
            return;
        Box3 box;
        object->GetWorldBoundBox(t, node, &exp, box);
        if (box.IsEmpty())
            return;
        // Each bit of corner picks the low or high end of an axis: 5 is binary 101, so pmax.x,
        // pmin.y, pmax.z.
        for (int corner = 0; corner < 8; ++corner)
            seen += axes.PointTransform({corner & 1 ? box.pmax.x : box.pmin.x, corner & 2 ? box.pmax.y : box.pmin.y,
                                         corner & 4 ? box.pmax.z : box.pmin.z});
    });
    // A scene without boxes is framed as a cube of side 2 about the origin.
    if (seen.IsEmpty())
        seen = Box3({-1, -1, -1}, {1, 1, 1});
    GraphicsWindow& window = *exp.getGW();
    Point3 centre = (seen.pmin + seen.pmax) * 0.5f;
    // The larger ratio wins so that both sides fit: 10 x 4 units in 100 x 100 pixels give 0.1, or
    // 0.11 with the margin. The floor of 1e-6 keeps the scale above zero when the content is a
    // single point.
    float unitsPerPixel =
        std::max({(seen.pmax.x - seen.pmin.x) / window.Width(), (seen.pmax.y - seen.pmin.y) / window.Height(), 1e-6f}) *
        kMargin;
    // the eye one unit in front of everything seen
    axes.SetTrans({-centre.x, -centre.y, -(seen.pmax.z + 1)});
    exp.SetOrthographic(axes, unitsPerPixel);
    // The view's origin taken back to the world, so the centre told is the eye's position: for the
    // default cube seen from the front, y is -2.
    Point3 world = Inverse(axes).PointTransform({0, 0, 0});
    char text[256];
    std::snprintf(text, sizeof text, "viewport %d %d %s: centre %g %g %g, %g units a pixel", window.Width(),
                  window.Height(), view.c_str(), world.x, world.y, world.z, unitsPerPixel);
    report = text;
    return true;
}

bool HostViewport::Snapshot(const std::string& path, std::string& report, std::string& error)
{
    ViewExp& exp = core_.GetActiveViewExp();
    GraphicsWindow& window = *exp.getGW();
    if (window.Width() == 0) {
        error = "no viewport to snapshot: give viewport W H VIEW first";
        return false;
    }
    DrawObjects();
    if (!window.WritePng(path)) {
        error = "cannot write " + path;
        return false;
    }
    report = "snapshot " + path + ": " + std::to_string(window.Triangles().size()) + " triangles, " +
             std::to_string(window.Polylines().size()) + " lines";
    return true;
}

void HostViewport::DrawObjects()
{
    ViewExp& exp = core_.GetActiveViewExp();
    GraphicsWindow& window = *exp.getGW();
    // Picture and recordings are both emptied, so a redraw does not add to the one before it.
    window.Clear();
    window.ClearRecordings();
    const TimeValue t = core_.GetTime();
    ForEachNode(core_.GetRootNode(), [&](INode* node) {
        if (Object* object = node->GetObjectRef())
            object->Display(t, node, &exp, 0);
    });
}

INode* HostViewport::Pick(int x, int y)
{
    ViewExp& exp = core_.GetActiveViewExp();
    TimeValue t = core_.GetTime();
    IPoint2 point{x, y};
    INode* hit = nullptr;
    ForEachNode(core_.GetRootNode(), [&](INode* node) {
        Object* object = node->GetObjectRef();
        // The first hit in scene order is kept, not the nearest: where a parent and its child both
        // lie under the pixel, the parent is returned. The walk goes on after a hit but tests
        // nothing more.
        if (hit == nullptr && object && object->HitTest(t, node, POINT_RGN, 0, 0, &point, &exp))
            hit = node;
    });
    return hit;
}
