/*
 * Draws the cells of a simulation frame in the viewport as flat triangles or velocity arrows, with
 * an optional grid box and section rectangle. DrawPointPreview works out a Layout from the frame,
 * the node and the camera, reads the preview settings and channels, and passes them to DrawCells,
 * which loops over the grid at the given stride. Points are submitted in object space, so the
 * caller must have set the window's transform to the node's. The frame's gridTransform takes
 * object space to cell coordinates, and its inverse places the cells.
 */
#include <algorithm>
#include <cmath>

#include "foundation/BBox.h"
#include "max/framework/TransformConversion.h"
#include "max/simulator/Simulator.h"
#include "max/simulator/display/PointPreview.h"
#include "max/simulator/params/ParamIds.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/ViewExp.h"

namespace {

const Point3 kFrameColour(1, 0, 0), kSectionColour(0, 0, 1);
constexpr float kCornerTurn = 2.0943952f;  // 120 degrees
constexpr float kAxisEpsilon = 1e-6f;

float Component(const Point3& p, int axis)
{
    return axis == 0 ? p.x : axis == 1 ? p.y : p.z;
}
void SetComponent(Point3& p, int axis, float v)
{
    (axis == 0 ? p.x : axis == 1 ? p.y : p.z) = v;
}

// The first axis on which row has a component larger than the epsilon, or -1.
int FirstAxisOf(const Point3& row)
{
    for (int a = 0; a < 3; ++a)
        if (std::fabs(Component(row, a)) > kAxisEpsilon)
            return a;
    return -1;
}

// What the loop over the cells needs of the frame and the view.
struct Layout {
    Matrix3 cellsToObject;
    Point3 corners[3];                       // the triangle's corner offsets, object space, per stride step
    Point3 right;                            // the view's right axis, object space
    float cellSize = 1;                      // along x, object units
    int sectionAxis = -1, sectionIndex = 0;  // grid axis and cell index of the section layer
};

// The corners go round the rectangle as (min, min), (max, min), (max, max), (min, max) in u and v,
// so neighbours share an edge and the closed line does not cross itself.
void DrawSection(GraphicsWindow& window, const Box3& box, int axis, float position)
{
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    Point3 corners[4];
    for (int k = 0; k < 4; ++k) {
        Point3 p;
        SetComponent(p, axis, position);
        SetComponent(p, u, Component(k == 0 || k == 3 ? box.pmin : box.pmax, u));
        SetComponent(p, v, Component(k < 2 ? box.pmin : box.pmax, v));
        corners[k] = p;
    }
    window.setColor(kSectionColour.x, kSectionColour.y, kSectionColour.z);
    window.polyline(4, corners, true);
}

// An arrow along the cell's velocity in place of the triangle; false for a
// velocity that has no direction.
bool Arrow(const PointPreview::Values& values, int64_t cell, const Point3& centre, int stride, const Layout& layout,
           Point3 points[3])
{
    const Point3 v = VectorTransform(
        layout.cellsToObject, Point3(values.velocity[0][cell], values.velocity[1][cell], values.velocity[2][cell]));
    const float length = v.Length();
    // Written as a negation so that a NaN length is turned away too, before the division below.
    if (!(length > 0))
        return false;
    const Point3 across = (layout.right * (0.1f * layout.cellSize)) ^ v;
    const float acrossLength = across.Length();
    // v ^ (right ^ v) is the part of the view's right axis perpendicular to v, so the arrow's base
    // lies across its direction. With v parallel to right the cross product vanishes, and the test
    // avoids dividing by zero.
    const Point3 side = acrossLength > 0 ? (v ^ across) * (0.1f * layout.cellSize / acrossLength) : Point3();
    points[0] = centre + side;
    // The tip lies stride cell lengths from the centre whatever the speed.
    points[1] = centre + v * (float(stride) * layout.cellSize / length);
    points[2] = centre - side;
    return true;
}

// One triangle per cell at the stride that passes, all in one batch.
void DrawCells(GraphicsWindow& window, const PointPreview::Settings& settings, const PointPreview::Values& values,
               const IntPoint& n, int stride, const Layout& layout)
{
    int lo[3] = {0, 0, 0}, hi[3] = {n.x, n.y, n.z};
    if (layout.sectionAxis >= 0) {
        // a layer outside the grid shows nothing
        const int a = layout.sectionAxis, index = layout.sectionIndex;
        // Index 3 gives the range 3 to 4, a single layer; an index outside gives 0 to 0, an empty
        // loop.
        lo[a] = index >= 0 && index < hi[a] ? index : 0;
        hi[a] = index >= 0 && index < hi[a] ? index + 1 : 0;
    }
    const bool arrows = values.velocity[0] != nullptr;
    window.startTriangles();
    for (int z = lo[2]; z < hi[2]; z += stride)
        for (int y = lo[1]; y < hi[1]; y += stride)
            for (int x = lo[0]; x < hi[0]; x += stride) {
                // x runs fastest: in a 10 x 20 x 30 grid, cell (1, 2, 3) is 1 + 10 * (2 + 20 * 3)
                // = 621. The 64-bit products keep large grids from overflowing.
                const int64_t cell = x + int64_t(n.x) * (y + int64_t(n.y) * z);
                Point3 colour;
                bool speedInRange = false;
                if (!PointPreview::CellColour(settings, values, cell, colour, speedInRange))
                    continue;
                const Point3 centre =
                    layout.cellsToObject.PointTransform(Point3(float(x) + 0.5f, float(y) + 0.5f, float(z) + 0.5f));
                Point3 points[3];
                if (!(arrows && speedInRange && Arrow(values, cell, centre, stride, layout, points)))
                    for (int k = 0; k < 3; ++k)
                        points[k] = centre + layout.corners[k];
                const Point3 colours[3] = {colour, colour, colour};
                window.triangle(points, colours);
            }
    window.endTriangles();
}

}  // namespace

void CSimulator::DrawPointPreview(TimeValue t, INode* node, GraphicsWindow& window, KindralFrameData& frame, int stride,
                                  int style)
{
    IParamBlock2& common = *CommonPB();
    const IntPoint n = frame.gridSize;
    BBox frameBox;
    if (n.x <= 0 || n.y <= 0 || n.z <= 0 || !frame.GetBoundingBox(frameBox, false))
        return;
    Layout layout;
    const Matrix3 objectToCells = ToMatrix3(frame.gridTransform);
    layout.cellsToObject = Inverse(objectToCells);
    layout.cellSize = (frameBox.max.x - frameBox.min.x) / float(n.x);
    float projection[4][4];
    Matrix3 viewToWorld;
    window.getCameraMatrix(projection, &viewToWorld, nullptr, nullptr, nullptr);
    const Matrix3 nodeTM = node->GetObjectTM(t), worldToObject = Inverse(nodeTM);
    // Half a cell in world units, taking the length of the node's x row as its scale.
    const float radius = 0.5f * nodeTM.GetRow(0).Length() * layout.cellSize;
    for (int k = 0; k < 3; ++k) {
        const float angle = kCornerTurn * float(k);
        const Point3 world =
            viewToWorld.GetRow(0) * (radius * std::cos(angle)) + viewToWorld.GetRow(1) * (radius * std::sin(angle));
        // Built on the view's axes in world space, then taken back to object space, so the
        // window's node transform turns the triangle to face the viewer.
        layout.corners[k] = VectorTransform(worldToObject, world) * float(stride);
    }
    layout.right = VectorTransform(worldToObject, viewToWorld.GetRow(0));
    const Box3 box(ToPoint3(frameBox.min), ToPoint3(frameBox.max));
    // the section's layer counts cells from the pivot, along a grid axis
    if (common.GetInt(commonpb::showgrid, t))
        DrawGridBox(&window, box, layout.cellSize, kFrameColour, style);
    if (common.GetInt(commonpb::prv_sect, t)) {
        const int axis = std::clamp(common.GetInt(commonpb::prv_sect_axis, t), 0, 2);
        const float level = float(common.GetInt(commonpb::prv_sect_lvl, t));
        const Point3 row = objectToCells.GetRow(axis);
        // The row is what one object unit along axis adds in cell coordinates; a row of (0, 2, 0)
        // means grid axis y at two cells per unit, and level 10 then lies at position 5.
        const int gridAxis = FirstAxisOf(row);
        if (gridAxis >= 0) {
            const float position =
                std::clamp(level / Component(row, gridAxis), Component(box.pmin, axis), Component(box.pmax, axis));
            DrawSection(window, box, axis, position);
            layout.sectionAxis = gridAxis;
            // The translation is the pivot's cell coordinate. Rounding to the stride lands on a
            // layer the full loop would visit: level 5, pivot 32 and stride 4 give 37, then 36.
            layout.sectionIndex = int(level + Component(objectToCells.GetTrans(), gridAxis)) / stride * stride;
        }
    }
    PointPreview::Settings settings = PointPreview::ReadSettings(common, t);
    const PointPreview::Values values = PointPreview::FetchChannels(frame, settings);
    DrawCells(window, settings, values, n, stride, layout);
}
