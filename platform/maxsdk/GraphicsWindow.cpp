/*
 * Draws points, lines and triangles in software into a colour buffer and a depth buffer, and
 * records each primitive so that it can be inspected later. Points pass from object space through
 * world and view space to pixels, using the transforms set beforehand. While picking, lines and
 * triangles leave the buffers and records alone and set hit_ when they touch the hit region.
 * SetViewport sizes both buffers, which Plot indexes by width_ and height_, so the sizes and the
 * buffers must change together.
 */
#include "platform/maxsdk/sdk/GraphicsWindow.h"

#include <algorithm>
#include <cmath>

#include "platform/win/gui/Gdi.h"

namespace {

constexpr float kHither = 0.1f, kYon = 1e6f;

uint32_t ColourWord(const Point3& c)
{
    auto byte = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    // Red sits in the lowest byte and the top byte is opaque alpha: (1, 0.5, 0) gives bytes 255,
    // 128 and 0, hence 0xFF0080FF.
    return 0xFF000000u | byte(c.x) | byte(c.y) << 8 | byte(c.z) << 16;
}

// Distance from p to the segment a-b in the screen plane.
float DistanceToSegment(float px, float py, const Point3& a, const Point3& b)
{
    float dx = b.x - a.x, dy = b.y - a.y, length2 = dx * dx + dy * dy;
    // u is the place of the nearest point along a-b, held to 0..1 so that the ends count as the
    // nearest points beyond them. A segment of no length is measured from a.
    float u = length2 > 0 ? std::clamp(((px - a.x) * dx + (py - a.y) * dy) / length2, 0.0f, 1.0f) : 0.0f;
    return std::hypot(a.x + u * dx - px, a.y + u * dy - py);
}

}  // namespace

void MakeHitRegion(HitRegion& region, int type, int crossing, int epsilon, const IPoint2* point)
{
    region.type = type;
    region.crossing = crossing;
    region.epsilon = epsilon;
    region.pt = point ? *point : IPoint2{};
}

void GraphicsWindow::SetViewport(int width, int height)
{
    // A negative size becomes 0, which leaves the buffers empty and makes Plot reject every pixel.
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    Clear();
}

void GraphicsWindow::Clear()
{
    pixels_.assign(size_t(width_) * height_, kBackground);
    // Plot accepts only a depth below the stored one, so a cleared pixel takes anything nearer
    // than kYon.
    depths_.assign(size_t(width_) * height_, kYon);
}

void GraphicsWindow::SetView(const Matrix3& worldToView, bool perspective, float fieldOfView, float unitsPerPixel)
{
    worldToView_ = worldToView;
    // Kept because DrawLine needs it to bring clipped points back to world space, and
    // getCameraMatrix hands it out.
    viewToWorld_ = Inverse(worldToView);
    perspective_ = perspective;
    fieldOfView_ = fieldOfView;
    // The value is used as a divisor, so zero or less is replaced by 1.
    unitsPerPixel_ = unitsPerPixel > 0 ? unitsPerPixel : 1.0f;
}

void GraphicsWindow::getCameraMatrix(float projection[4][4], Matrix3* viewToWorld, int* perspective, float* hither,
                                     float* yon) const
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            projection[i][j] = 0;
    // clip x, y in -1 .. 1 across the viewport's width
    float halfWidth = std::max(width_, 1) * 0.5f;
    if (perspective_) {
        float focal = 1.0f / std::tan(fieldOfView_ * 0.5f);
        projection[0][0] = focal;
        // The field of view spans the width, so y is scaled by the aspect ratio: at 90 degrees and
        // 800 x 400 the two factors are 1 and 2. Sizes are raised to at least 1 to keep the
        // division defined.
        projection[1][1] = focal * std::max(width_, 1) / std::max(height_, 1);
        projection[2][2] = -1;
        projection[2][3] = -1;  // w = -z
    } else {
        projection[0][0] = 1.0f / (halfWidth * unitsPerPixel_);
        projection[1][1] = 1.0f / (std::max(height_, 1) * 0.5f * unitsPerPixel_);
        projection[2][2] = -1;
        projection[3][3] = 1;
    }
    if (viewToWorld)
        *viewToWorld = viewToWorld_;
    if (perspective)
        *perspective = perspective_ ? 1 : 0;
    if (hither)
        *hither = kHither;
    if (yon)
        *yon = kYon;
}

bool GraphicsWindow::ProjectWorld(const Point3& world, Point3& screen) const
{
    Point3 v = worldToView_.PointTransform(world);
    // The view looks along -z, so points in front of it have a positive depth.
    float depth = -v.z;
    float scale = 1.0f / unitsPerPixel_;
    if (perspective_) {
        if (depth < kHither)
            return false;
        // Pixels per unit at this depth. At 90 degrees and width 800, depth 2 gives 400 / 1 / 2 =
        // 200, so a point one unit to the right lands at x = 600.
        scale = width_ * 0.5f / std::tan(fieldOfView_ * 0.5f) / depth;
    }
    // Screen y grows downwards and view y upwards, hence the minus sign.
    screen = {width_ * 0.5f + v.x * scale, height_ * 0.5f - v.y * scale, depth};
    return true;
}

bool GraphicsWindow::ToScreen(const Point3& object, Point3& screen) const
{
    return ProjectWorld(objectToWorld_.PointTransform(object), screen);
}

void GraphicsWindow::setRndLimits(uint32_t limits)
{
    // The stack follows nested changes of the limits. Going back to the value underneath counts as
    // leaving a level and pops, while another new value pushes: A, B, A from empty leaves just A,
    // and a following 0 empties it. Repeating the current value leaves the stack alone but still
    // adds to limitChanges_.
    const size_t depth = limitStack_.size();
    const uint32_t below = depth >= 2 ? limitStack_[depth - 2] : 0;
    if (depth >= 1 && limits == below)
        limitStack_.pop_back();
    else if (limits != limits_)
        limitStack_.push_back(limits);
    limits_ = limits;
    ++limitChanges_;
}

void GraphicsWindow::polyline(int count, const Point3* points, bool closed)
{
    if (count <= 0 || points == nullptr)
        return;
    if (!Picking())
        polylines_.push_back({std::vector<Point3>(points, points + count), lineColour_, closed});
    for (int i = 0; i + 1 < count; ++i)
        DrawLine(points[i], points[i + 1]);
    // With two points the closing line would only retrace the first one.
    if (closed && count > 2)
        DrawLine(points[count - 1], points[0]);
}

void GraphicsWindow::segment(const Point3* points, int visible)
{
    if (points == nullptr || !visible)
        return;
    if (!Picking())
        polylines_.push_back({std::vector<Point3>(points, points + 2), lineColour_, false});
    DrawLine(points[0], points[1]);
}

void GraphicsWindow::DrawPointBuffer(const BatchedPoint* points, int count)
{
    ++handOvers_;
    // The whole batch is recorded, including points that fall behind the near plane or outside the
    // viewport.
    batched_.insert(batched_.end(), points, points + count);
    for (int i = 0; i < count; ++i) {
        Point3 s;
        if (!ToScreen(points[i].position, s))
            continue;
        const uint8_t* c = points[i].bgra;
        // The input bytes run blue, green, red, while the buffer wants red lowest, so the first
        // and third are swapped.
        Plot(int(std::floor(s.x)), int(std::floor(s.y)), s.z, 0xFF000000u | c[2] | c[1] << 8 | uint32_t(c[0]) << 16);
    }
}

void GraphicsWindow::startTriangles()
{
    inBatch_ = true;
    ++batches_;
}

void GraphicsWindow::endTriangles()
{
    inBatch_ = false;
}

void GraphicsWindow::triangle(const Point3* points, const Point3* colours)
{
    Point3 shade[3] = {lineColour_, lineColour_, lineColour_};
    // Corner colours are used only when the limits ask for them and the caller gives them;
    // otherwise the line colour fills all three corners.
    if ((limits_ & GW_VERT_COLORS) && colours)
        std::copy(colours, colours + 3, shade);
    if (!Picking()) {
        triangles_.push_back({{points[0], points[1], points[2]}, {shade[0], shade[1], shade[2]}});
        // Counts the triangles sent outside a startTriangles and endTriangles pair.
        looseTriangles_ += inBatch_ ? 0 : 1;
    }
    Point3 screen[3];
    // Unlike a line, a triangle is not clipped: in perspective, one corner in front of the near
    // plane drops it whole. It has been recorded by then.
    for (int i = 0; i < 3; ++i)
        if (!ToScreen(points[i], screen[i]))
            return;
    if (Picking()) {
        PickTriangle(screen);
        return;
    }
    FillTriangle(screen, shade);
}

// Clips to the near plane in view space, then steps pixel by pixel.
void GraphicsWindow::DrawLine(const Point3& a, const Point3& b)
{
    Point3 va = worldToView_.PointTransform(objectToWorld_.PointTransform(a));
    Point3 vb = worldToView_.PointTransform(objectToWorld_.PointTransform(b));
    if (perspective_) {
        // How far each end lies beyond the near plane, negative when it is too close. With za = -1
        // and zb = 3 the first end moves by -1 / (-1 - 3) = 0.25 of the line, just onto the plane.
        float za = -va.z - kHither, zb = -vb.z - kHither;
        if (za < 0 && zb < 0)
            return;
        if (za < 0)
            va = va + (vb - va) * (za / (za - zb));
        else if (zb < 0)
            vb = vb + (va - vb) * (zb / (zb - za));
    }
    Point3 sa, sb;
    // ProjectWorld starts from world space, so the clipped ends are taken back there first.
    if (!ProjectWorld(viewToWorld_.PointTransform(va), sa) || !ProjectWorld(viewToWorld_.PointTransform(vb), sb))
        return;
    if (Picking()) {
        PickLine(sa, sb);
        return;
    }
    uint32_t colour = ColourWord(lineColour_);
    // One step per pixel along the longer axis leaves no gaps: from (0, 0) to (10, 4) there are 10
    // steps and 11 plots. A line of no length still plots one pixel.
    int steps = int(std::ceil(std::max(std::fabs(sb.x - sa.x), std::fabs(sb.y - sa.y))));
    for (int i = 0; i <= steps; ++i) {
        float u = steps > 0 ? float(i) / steps : 0.0f;
        Point3 p = sa + (sb - sa) * u;
        Plot(int(std::floor(p.x)), int(std::floor(p.y)), p.z, colour);
    }
}

void GraphicsWindow::PickLine(const Point3& a, const Point3& b)
{
    // the region's point names a pixel; its centre is the point picked
    float px = region_.pt.x + 0.5f, py = region_.pt.y + 0.5f;
    // The extra half pixel lets an epsilon of 0 still hit a line that crosses the middle of the
    // picked pixel.
    if (DistanceToSegment(px, py, a, b) <= region_.epsilon + 0.5f)
        hit_ = true;
}

void GraphicsWindow::PickTriangle(const Point3 s[3])
{
    float px = region_.pt.x + 0.5f, py = region_.pt.y + 0.5f;
    float side[3];
    for (int i = 0; i < 3; ++i) {
        const Point3& a = s[i];
        const Point3& b = s[(i + 1) % 3];
        // The sign tells on which side of edge a-b the point lies. Inside the triangle all three
        // signs agree, whichever way the corners wind.
        side[i] = (b.x - a.x) * (py - a.y) - (px - a.x) * (b.y - a.y);
        // Testing the edges as well lets a point just outside, but within epsilon, count as a hit.
        PickLine(a, b);
    }
    bool inside = (side[0] >= 0 && side[1] >= 0 && side[2] >= 0) || (side[0] <= 0 && side[1] <= 0 && side[2] <= 0);
    hit_ = hit_ || inside;
}

void GraphicsWindow::Plot(int x, int y, float depth, uint32_t colour)
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return;
    size_t at = size_t(y) * width_ + x;
    // At equal depth the pixel drawn first stays. Written as a negation, the test also turns away
    // a NaN depth.
    if (!(depth < depths_[at]))
        return;
    depths_[at] = depth;
    pixels_[at] = colour;
}

// Pixel centres inside the triangle, colours and depth by barycentric weights.
void GraphicsWindow::FillTriangle(const Point3 s[3], const Point3 colours[3])
{
    // Twice the signed area. Dividing by it below makes the weights positive inside for either
    // winding.
    float area = (s[1].x - s[0].x) * (s[2].y - s[0].y) - (s[2].x - s[0].x) * (s[1].y - s[0].y);
    if (area == 0)
        return;
    int x0 = std::max(0, int(std::floor(std::min({s[0].x, s[1].x, s[2].x}))));
    int x1 = std::min(width_ - 1, int(std::ceil(std::max({s[0].x, s[1].x, s[2].x}))));
    int y0 = std::max(0, int(std::floor(std::min({s[0].y, s[1].y, s[2].y}))));
    int y1 = std::min(height_ - 1, int(std::ceil(std::max({s[0].y, s[1].y, s[2].y}))));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            float px = x + 0.5f, py = y + 0.5f, w[3];
            for (int i = 0; i < 3; ++i) {
                const Point3& a = s[(i + 1) % 3];
                const Point3& b = s[(i + 2) % 3];
                // The weight of corner i comes from the edge opposite it, and the three add up to
                // 1. For corners (0, 0), (4, 0), (0, 4) and the centre (0.5, 0.5), the area term
                // is 16 and the weights are 0.75, 0.125 and 0.125.
                w[i] = ((b.x - a.x) * (py - a.y) - (px - a.x) * (b.y - a.y)) / area;
            }
            // A weight of exactly 0 passes, so centres on an edge belong to the triangle.
            if (w[0] < 0 || w[1] < 0 || w[2] < 0)
                continue;
            Point3 c = colours[0] * w[0] + colours[1] * w[1] + colours[2] * w[2];
            Plot(x, y, s[0].z * w[0] + s[1].z * w[1] + s[2].z * w[2], ColourWord(c));
        }
}

bool GraphicsWindow::WritePng(const std::string& path) const
{
    GdiPixels::View view;
    view.words = pixels_.data();
    view.width = width_;
    view.height = height_;
    return GdiPixels::WritePng(view, path);
}

void GraphicsWindow::ClearRecordings()
{
    polylines_.clear();
    batched_.clear();
    triangles_.clear();
    // The pixels, the depths and limitChanges_ are kept.
    handOvers_ = batches_ = looseTriangles_ = 0;
}
