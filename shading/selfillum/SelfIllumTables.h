#pragma once

#include <cstdint>
#include <vector>

#include "foundation/Color.h"
#include "foundation/IntPoint.h"

// The inclusive bounding box of the reduced cells opaque enough to matter;
// empty (lower above upper) when there are none.
struct ActiveBox {
    int32_t lower[3] = {INT32_MAX, INT32_MAX, INT32_MAX};
    int32_t upper[3] = {INT32_MIN, INT32_MIN, INT32_MIN};

    bool Empty() const { return lower[0] > upper[0]; }
    void Include(const int32_t c[3]);
};

// Turns the down-sampled natural-log transmittances (per full cell) into
// log2 per reduced cell, scale = f * log2(e), and zeroes the cells whose
// opacity 1 - e^v does not exceed skipTransparency. Returns the box of the
// cells kept.
ActiveBox ScaleExtinction(std::vector<float>& extinction, const IntPoint& size, float scale, float skipTransparency);

// 1 for each reduced cell in empty space: outside the box grown by one cell,
// or with no extinction in its 3x3x3 neighbourhood (clamped at the grid's
// border).
std::vector<uint8_t> EmptyCellMap(const std::vector<float>& extinction, const IntPoint& size, const ActiveBox& box);

// The six run tables (directions -x, -y, -z, +x, +y, +z), each cellCount
// words: empty runs inside the box (at most 4095 cells, never holding the
// cell at the box's upper face), then the quadrant marks.
struct RunTables {
    std::vector<uint16_t> table[6];
    const uint16_t* pointers[6];
};
void BuildRunTables(RunTables& out, const std::vector<uint8_t>& empty, const IntPoint& size, const ActiveBox& box);

// The colour-table mode's attenuation for an accumulated opacity of
// 0 ... 99 and its slopes (the last slope is 0).
void FillColorTables(GlimraUtils::Color table[100], GlimraUtils::Color slopes[100],
                     const GlimraUtils::Color& albedo);
