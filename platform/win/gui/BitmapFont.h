#pragma once

#include <cstdint>

// The one font of the headless GDI: fixed 5 x 7 glyphs of printable ASCII in
// 6 x 9 cells, so that text metrics and pixels are the same on every machine.
namespace BitmapFont {

constexpr int kCellWidth = 6;
constexpr int kCellHeight = 9;
constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kGlyphTop = 1;  // rows of the cell above the glyph

// Seven rows, top first; bit 4 is the leftmost column. A character outside
// printable ASCII shows as '?'.
const uint8_t* Glyph(wchar_t c);

}  // namespace BitmapFont
