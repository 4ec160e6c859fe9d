#include "platform/maxsdk/sdk/GraphicsWindow.h"

void GraphicsWindow::DrawPointBuffer(const BatchedPoint* points, int count)
{
    ++handOvers_;
    batched_.insert(batched_.end(), points, points + count);
}

void GraphicsWindow::polyline(int count, const Point3* points)
{
    polylines_.push_back({std::vector<Point3>(points, points + count), lineColour_});
}
