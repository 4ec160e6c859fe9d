/*
 * Works on colours channel by channel: scaling, mixing, shifting and comparing single colours, and
 * smoothing whole grids of them. Scaling, mixing and smoothing compute in float and share one
 * conversion that brings the result back to a byte. The distance grid holds plain numbers instead,
 * stored row by row like the colour grid, with cell (x, y) at y * n + x.
 */
#include "installer/ui/gui/ColourArithmetic.h"

#include <algorithm>

namespace {

// Truncates first and clamps afterwards: 127.9 gives 127, 300 gives 255 and -3.5 gives 0.
unsigned char Channel(float value)
{
    return static_cast<unsigned char>(std::clamp(static_cast<int>(value), 0, 255));
}

// Offset of a row or column from the centre cross of an n-wide grid.
int CrossOffset(int i, int n)
{
    // For n = 4 the offsets are 1, 0, 0, 1, so the two middle rows both count as 0.
    return i < n / 2 ? (n / 2 - 1) - i : i - n / 2;
}

}  // namespace

wxColour ScaleColour(const wxColour& c, float factor)
{
    return wxColour(Channel(c.Red() * factor), Channel(c.Green() * factor), Channel(c.Blue() * factor));
}

wxColour MixColours(const wxColour& a, const wxColour& b, float t)
{
    auto mix = [t](int x, int y) { return Channel(x * t + y * (1.0f - t)); };
    return wxColour(mix(a.Red(), b.Red()), mix(a.Green(), b.Green()), mix(a.Blue(), b.Blue()));
}

wxColour OffsetColour(const wxColour& c, int offset)
{
    auto add = [offset](int x) { return static_cast<unsigned char>(std::clamp(x + offset, 0, 255)); };
    return wxColour(add(c.Red()), add(c.Green()), add(c.Blue()));
}

bool SameRgb(const wxColour& a, const wxColour& b)
{
    return a.Red() == b.Red() && a.Green() == b.Green() && a.Blue() == b.Blue();
}

std::vector<float> BuildDistanceGrid(int n, float radius)
{
    std::vector<float> grid(static_cast<size_t>(n) * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float dx = static_cast<float>(CrossOffset(x, n));
            const float dy = static_cast<float>(CrossOffset(y, n));
            grid[static_cast<size_t>(y) * n + x] = dx * dx + dy * dy - radius * radius;
        }
    return grid;
}

void SmoothColours(ColourGrid& grid, float weight)
{
    if (weight < 0.0f || weight > 1.0f)
        weight = 0.2f;
    // Without the copy, the cells above and to the left would already be smoothed when their
    // neighbours read them.
    const ColourGrid before = grid;
    // With weight 0.2 the cell and each of its four neighbours count 0.2.
    const float side = (1.0f - weight) / 4.0f;
    auto at = [&before](int x, int y) -> const wxColour& {
        return before.At(std::clamp(x, 0, before.width - 1), std::clamp(y, 0, before.height - 1));
    };
    for (int y = 0; y < grid.height; ++y)
        for (int x = 0; x < grid.width; ++x) {
            const wxColour* around[4] = {&at(x, y + 1), &at(x + 1, y), &at(x, y - 1), &at(x - 1, y)};
            auto smooth = [&](auto channel) {
                float sum = weight * channel(at(x, y));
                for (const wxColour* c : around)
                    sum += side * channel(*c);
                return Channel(sum);
            };
            grid.At(x, y) = wxColour(smooth([](const wxColour& c) { return float(c.Red()); }),
                                     smooth([](const wxColour& c) { return float(c.Green()); }),
                                     smooth([](const wxColour& c) { return float(c.Blue()); }));
        }
}
