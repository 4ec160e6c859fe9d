#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/maxsdk/sdk/MaxTypes.h"

// Render-limit bits.
constexpr uint32_t GW_VERT_COLORS = 0x400;  // triangles take their vertex colours
constexpr uint32_t GW_PICK = 0x1000;        // drawing tests the hit region instead

constexpr int POINT_RGN = 1;
// A pick: everything drawn within epsilon pixels of the point hits.
struct HitRegion {
    int type = POINT_RGN;
    int crossing = 1;
    int epsilon = 0;
    IPoint2 pt;
};
void MakeHitRegion(HitRegion& region, int type, int crossing, int epsilon, const IPoint2* point);

// A viewport's drawing surface, headless: it rasterises what is drawn into
// its own pixel buffer, with a depth buffer where the earlier of two equal
// depths stays, and records it as well. View space has x to the right, y up
// and the eye looking down -z; screen y grows downwards.
class GraphicsWindow {
public:
    struct Polyline {
        std::vector<Point3> points;  // object space
        Point3 colour;
        bool closed = false;
    };
    // Points drawn through the batched point path, each with its colour as
    // blue, green, red, alpha bytes.
    struct BatchedPoint {
        Point3 position;
        uint8_t bgra[4];
    };
    struct Triangle {
        Point3 points[3];  // object space
        Point3 colours[3];
    };
    static constexpr uint32_t kBackground = 0xFF404040;  // COLORREF layout, opaque

    // The size of the batched point buffer; 0 when the window has none.
    explicit GraphicsWindow(int pointBufferCapacity = 0) : capacity_(pointBufferCapacity) {}
    int PointBufferCapacity() const { return capacity_; }

    // The pixel size; clears the pixels and depths.
    void SetViewport(int width, int height);
    void Clear();
    int Width() const { return width_; }
    int Height() const { return height_; }
    // World to view; perspective with a horizontal field of view in radians,
    // or orthographic at unitsPerPixel.
    void SetView(const Matrix3& worldToView, bool perspective, float fieldOfView, float unitsPerPixel);
    // The projection as a row-vector matrix from view space, the view to
    // world transform, whether it is a perspective, and the clip depths.
    void getCameraMatrix(float projection[4][4], Matrix3* viewToWorld, int* perspective, float* hither,
                         float* yon) const;
    // Object to world for what is drawn next.
    void setTransform(const Matrix3& objectToWorld) { objectToWorld_ = objectToWorld; }
    const Matrix3& getTransform() const { return objectToWorld_; }
    // Screen x, y in pixels and the depth of a world point; false behind
    // the eye.
    bool ProjectWorld(const Point3& world, Point3& screen) const;

    uint32_t getRndLimits() const { return limits_; }
    // Setting the limits the last change replaced puts that change back;
    // the value they hold changes nothing; any other is a change on top.
    void setRndLimits(uint32_t limits);
    // How often the limits were set: a caller that changed them and put
    // them back set them twice.
    int LimitChanges() const { return limitChanges_; }
    // The changes not put back yet, innermost last.
    const std::vector<uint32_t>& LimitStack() const { return limitStack_; }

    void setColor(float r, float g, float b) { lineColour_ = {r, g, b}; }
    void polyline(int count, const Point3* points, bool closed = false);
    void segment(const Point3* points, int visible);
    // Draws count points of a full or last buffer.
    void DrawPointBuffer(const BatchedPoint* points, int count);
    // Triangles go between one start and one end; without GW_VERT_COLORS
    // they take the line colour.
    void startTriangles();
    void triangle(const Point3* points, const Point3* colours);
    void endTriangles();

    void setHitRegion(const HitRegion* region) { region_ = region ? *region : HitRegion{}; }
    void clearHitCode() { hit_ = false; }
    bool checkHitCode() const { return hit_; }

    // COLORREF words, top row first.
    const std::vector<uint32_t>& Pixels() const { return pixels_; }
    uint32_t Pixel(int x, int y) const { return pixels_[size_t(y) * width_ + x]; }
    bool WritePng(const std::string& path) const;

    const std::vector<Polyline>& Polylines() const { return polylines_; }
    const std::vector<BatchedPoint>& BatchedPoints() const { return batched_; }
    const std::vector<Triangle>& Triangles() const { return triangles_; }
    int BufferHandOvers() const { return handOvers_; }
    int TriangleBatches() const { return batches_; }
    // Triangles drawn outside a batch.
    int LooseTriangles() const { return looseTriangles_; }
    void ClearRecordings();

private:
    bool Picking() const { return (limits_ & GW_PICK) != 0; }
    bool ToScreen(const Point3& object, Point3& screen) const;
    void DrawLine(const Point3& a, const Point3& b);
    void PickLine(const Point3& a, const Point3& b);
    void PickTriangle(const Point3 screen[3]);
    void Plot(int x, int y, float depth, uint32_t colour);
    void FillTriangle(const Point3 screen[3], const Point3 colours[3]);

    int capacity_;
    int width_ = 0, height_ = 0;
    std::vector<uint32_t> pixels_;
    std::vector<float> depths_;
    Matrix3 worldToView_, viewToWorld_, objectToWorld_;
    bool perspective_ = false;
    float fieldOfView_ = 0.7853982f, unitsPerPixel_ = 1.0f;
    uint32_t limits_ = 0;
    int limitChanges_ = 0;
    std::vector<uint32_t> limitStack_;
    Point3 lineColour_;
    HitRegion region_;
    bool hit_ = false;
    bool inBatch_ = false;
    std::vector<Polyline> polylines_;
    std::vector<BatchedPoint> batched_;
    std::vector<Triangle> triangles_;
    int handOvers_ = 0, batches_ = 0, looseTriangles_ = 0;
};
