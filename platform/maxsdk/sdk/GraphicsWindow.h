#pragma once

#include <cstdint>
#include <vector>

#include "platform/maxsdk/sdk/MaxTypes.h"

// A viewport's drawing surface. Headless, it records what is drawn.
class GraphicsWindow {
public:
    struct Polyline {
        std::vector<Point3> points;
        Point3 colour;
    };
    // Points drawn through the batched point path, each with its colour as
    // blue, green, red, alpha bytes.
    struct BatchedPoint {
        Point3 position;
        uint8_t bgra[4];
    };

    // The size of the batched point buffer; 0 when the window has none.
    explicit GraphicsWindow(int pointBufferCapacity = 0) : capacity_(pointBufferCapacity) {}
    int PointBufferCapacity() const { return capacity_; }
    // Draws count points of a full or last buffer.
    void DrawPointBuffer(const BatchedPoint* points, int count);
    void setColor(float r, float g, float b) { lineColour_ = {r, g, b}; }
    void polyline(int count, const Point3* points);

    const std::vector<Polyline>& Polylines() const { return polylines_; }
    const std::vector<BatchedPoint>& BatchedPoints() const { return batched_; }
    int BufferHandOvers() const { return handOvers_; }

private:
    int capacity_;
    Point3 lineColour_;
    std::vector<Polyline> polylines_;
    std::vector<BatchedPoint> batched_;
    int handOvers_ = 0;
};
