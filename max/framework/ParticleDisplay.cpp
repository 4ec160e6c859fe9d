/*
 * Draws an evenly spaced share of the component's particles in a viewport and grows a bounding box
 * around the same particles; either the window or the box may be null. Points are gathered in a
 * buffer that is flushed when full and once at the end. A window without buffer capacity gets a
 * short line per particle instead.
 */
#include <vector>

#include "max/framework/BaseComponent.h"
#include "platform/maxsdk/sdk/ParticleObject.h"

namespace {

using BatchedPoint = GraphicsWindow::BatchedPoint;

// Hands filled points of the buffer to the window and empties it.
void Flush(GraphicsWindow& window, std::vector<BatchedPoint>& buffer)
{
    if (!buffer.empty())
        window.DrawPointBuffer(buffer.data(), static_cast<int>(buffer.size()));
    buffer.clear();
}

}  // namespace

void CBaseComponent::DrawParticles(uint32_t colour, float fraction, GraphicsWindow* window, Box3* box)
{
    auto* counted = static_cast<IParticleObjectExt*>(GetInterface(PARTICLEOBJECTEXT_INTERFACE));
    auto* particles = static_cast<ParticleObject*>(GetInterface(I_PARTICLEOBJ));
    int n = counted && particles ? counted->NumParticles() : 0;
    if (n <= 0)
        return;
    double wanted = n * static_cast<double>(fraction) + 0.5;
    // Written as a negation so that a NaN fraction also ends here.
    if (!(wanted >= 1))
        return;
    int m = wanted >= n ? n : static_cast<int>(wanted);
    // For n = 10 and a fraction of 0.25, wanted is 3, the stride 3.33 and the particles drawn are
    // 0, 3 and 7.
    double stride = static_cast<double>(n) / m;
    uint8_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    int capacity = window ? window->PointBufferCapacity() : 0;
    std::vector<BatchedPoint> buffer;
    if (window && capacity <= 0)
        window->setColor(r / 255.0f, g / 255.0f, b / 255.0f);
    // The returns above come before this, so without particles to draw the box stays as the caller
    // passed it.
    if (box)
        box->Init();
    for (int j = 0; j < m; ++j) {
        auto p = static_cast<int>(j * stride + 0.5);
        if (p >= n)
            break;
        Point3 at = particles->ParticlePosition(0, p);
        if (window && capacity > 0) {
            buffer.push_back({at, {b, g, r, 255}});
            if (static_cast<int>(buffer.size()) == capacity)
                Flush(*window, buffer);
        } else if (window) {
            Point3 tick[2] = {Point3(at.x, at.y, at.z - 0.1f), at};
            window->polyline(2, tick);
        }
        if (box)
            *box += at;
    }
    if (window && capacity > 0)
        Flush(*window, buffer);
}
