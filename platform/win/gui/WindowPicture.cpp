/*
 * Flattens a window and its visible children into one picture. Composed makes a zero-filled
 * picture of the window's own size, and DrawOver copies rows into it, then recurses through the
 * child list with offsets added up, so later copies cover earlier ones.
 */
#include "platform/win/gui/WindowPicture.h"

#include <algorithm>

#include "platform/win/gui/Window.h"
#include "platform/win/gui/WindowTable.h"

namespace {

// The window's pixels at (left, top) of the picture, then its children's.
void DrawOver(GdiPixels::Picture& picture, HWND hwnd, int left, int top)
{
    const GdiPixels::View own = GdiPixels::OfWindow(hwnd);
    // Clips to the picture: a window 50 wide at left -10 in a picture 100 wide gives x0 = 0 and x1
    // = 40, and copying starts at its column 10.
    const int x0 = std::max(0, left), x1 = std::min(picture.width, left + own.width);
    for (int y = std::max(0, top); y < std::min(picture.height, top + own.height) && x0 < x1; ++y)
        std::copy_n(own.words + size_t(y - top) * size_t(own.width) + size_t(x0 - left), x1 - x0,
                    picture.words.begin() + ptrdiff_t(y) * picture.width + x0);
    const auto record = WindowTable::Find(hwnd);
    const std::vector<HWND> children = record ? record->children : std::vector<HWND>();
    for (HWND child : children) {
        const auto c = WindowTable::Find(child);
        if (c && c->visible && !(c->style & WS_POPUP))
            DrawOver(picture, child, left + c->rect.left, top + c->rect.top);
    }
}

}  // namespace

namespace GdiPixels {

Picture Composed(HWND hwnd)
{
    Picture picture;
    const View own = OfWindow(hwnd);
    if (!own.words)
        return picture;
    picture.width = own.width;
    picture.height = own.height;
    picture.words.assign(size_t(own.width) * size_t(own.height), 0);
    DrawOver(picture, hwnd, 0, 0);
    return picture;
}

}  // namespace GdiPixels
