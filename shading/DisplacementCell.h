#pragma once

#include <cstdint>

// The working record of one cell in the surface-driven displacement: where
// the cell sits on the grid's faces, which face neighbours lie inside the
// liquid, and what the cell learns of the nearby surface.
struct DisplacementCell {
    // Faces 0 -x, 1 -y, 2 -z, 3 +x, 4 +y, 5 +z.
    static constexpr int kFaces = 6;
    static constexpr uint8_t kAllFaces = 0x3F;

    uint8_t boundaryFaces;  // bit f: the cell lies on grid face f
    uint8_t outsideFaces;   // bit f cleared: the neighbour across face f is inside
    uint8_t inside;         // 1 when the surface value exceeds the level
    uint8_t flags;          // no role in the results
    float weight;           // closeness of the surface, 0 to 1
    float gradient[3];

    static int OppositeFace(int face) { return (face + 3) % kFaces; }

    // n records with every face outside and the rest zero.
    static void InitArray(DisplacementCell* cells, int64_t n)
    {
        for (int64_t i = 0; i < n; ++i)
            cells[i] = {0, kAllFaces, 0, 0, 0.0f, {0.0f, 0.0f, 0.0f}};
    }

    // The cell across face f of cell `self`: the cell itself on a grid face.
    // faceOffsets are -1, -nx, -nx ny, +1, +nx, +nx ny.
    int64_t Neighbour(int64_t self, int face, const int64_t faceOffsets[kFaces]) const
    {
        return (boundaryFaces >> face) & 1 ? self : self + faceOffsets[face];
    }
};
static_assert(sizeof(DisplacementCell) == 20);
