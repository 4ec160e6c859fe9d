#pragma once

#include <vector>

#include <wx/colour.h>

// Small colour helpers of the drawn controls. Every result is opaque, its
// channels truncated to integers within 0..255.

wxColour ScaleColour(const wxColour& colour, float factor);
// a·t + b·(1 − t) per channel.
wxColour MixColours(const wxColour& a, const wxColour& b, float t);
wxColour OffsetColour(const wxColour& colour, int offset);
// Red, green and blue alike; alpha is not looked at.
bool SameRgb(const wxColour& a, const wxColour& b);

// An n × n grid (n even, row-major) of dx² + dy² − r², the offsets taken
// from the centre cross, so the four quadrants mirror each other and the
// inside of the circle is negative.
std::vector<float> BuildDistanceGrid(int n, float radius);

// A width × height grid of colours, row-major.
struct ColourGrid {
    int width = 0;
    int height = 0;
    std::vector<wxColour> cells;

    ColourGrid(int w, int h) : width(w), height(h), cells(static_cast<size_t>(w) * h) {}
    wxColour& At(int x, int y) { return cells[static_cast<size_t>(y) * width + x]; }
    const wxColour& At(int x, int y) const { return cells[static_cast<size_t>(y) * width + x]; }
};

// Each cell becomes c times itself plus (1 − c) / 4 times each of its four
// neighbours (the edge cell standing in for those outside), all read from
// the grid as it was. A weight outside 0..1 means 0.2.
void SmoothColours(ColourGrid& grid, float weight);
