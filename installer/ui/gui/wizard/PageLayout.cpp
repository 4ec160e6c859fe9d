/*
 * Turns a page description's coordinates into pixels. ItemBox places items and buttons, AlignInBox
 * sets a picture inside such a box, and the field functions size input rows. They work only from
 * their arguments and the shared scale, so a page can be laid out again at a new size.
 */
#include "installer/ui/gui/wizard/PageLayout.h"

#include <cstdlib>
#include <cstring>

#include "installer/engine/DialogModel.h"
#include "installer/engine/util/StringHelpers.h"
#include "installer/ui/gui/wizard/GuiScale.h"

Box ItemBox(int x, int y, int w, int h, int hAlign, int vAlign, int cw, int ch)
{
    Box box;
    box.x = hAlign == kAlignRight ? cw - Scaled(x) : Scaled(x);
    box.y = vAlign == kAlignBottom ? ch - Scaled(y) : Scaled(y);
    // A negative width reaches towards the right edge: unscaled, x 10 and w -20 on a 600 page give
    // 570.
    box.w = Scaled(w) + (w < 0 ? cw - box.x : 0);
    box.h = Scaled(h) + (h < 0 ? ch - box.y : 0);
    return box;
}

void AlignInBox(const Box& box, int pw, int qh, int vAlign, int hAlign, int* px, int* py)
{
    *px = box.x;
    *py = box.y;
    // A picture that fills or exceeds the box in either direction stays at its corner.
    if (box.x < 0 || box.y < 0 || pw >= box.w || qh >= box.h)
        return;
    if (vAlign == kAlignCenter)
        *py = box.y + (box.h - qh) / 2;
    else if (vAlign == kAlignBottom)
        *py = box.y + box.h - qh - 1;
    if (hAlign == kAlignCenter)
        *px = box.x + (box.w - pw) / 2;
    else if (hAlign == kAlignRight)
        *px = box.x + box.w - pw - 1;
}

int FieldX(int x, int hAlign, int cw)
{
    if (x == -1)
        return Scaled(25);
    return hAlign == kAlignRight ? cw - Scaled(x) : Scaled(x);
}

int FieldWidth(int w, int x, int cw)
{
    // Below -1, w is the margin left at the right edge.
    if (w < -1)
        return cw + Scaled(w) - x;
    if (w == -1 || w == 0)
        return cw - x - Scaled(16);
    return Scaled(w);
}

DirectoryGeometry DirectoryFieldGeometry(int x, int w, int p)
{
    DirectoryGeometry g;
    g.labelX = x;
    g.labelWidth = w / 3;
    g.buttonWidth = Scaled(30);
    g.textX = x + g.labelWidth + p;
    // With w 300, p 8 and a 30 button, the text is 154 wide and ends 8 before the button.
    g.textWidth = (2 * w) / 3 - 2 * p - g.buttonWidth;
    g.buttonX = x + w - g.buttonWidth;
    return g;
}

void TaskIconSize(const char* details, int* width, int* height)
{
    *width = 0;
    *height = 0;
    InstallerUtils::Table<InstallerUtils::CharString> pieces(8);
    if (SplitString(details, ';', pieces) == 0)
        return;
    // Later pieces win: "size=16;height=24" gives 16 by 24.
    for (int i = 0; i < pieces.Count(); ++i) {
        const char* piece = pieces.At(i)->CStr();
        if (piece == nullptr)
            continue;
        const char* lastEquals = std::strrchr(piece, '=');
        if (lastEquals == nullptr)
            continue;
        const std::string key(piece, static_cast<size_t>(lastEquals - piece));
        const InstallerUtils::CharString text = SubstringBetween(piece, '=', 0);
        const int value = std::atoi(text.CStr() != nullptr ? text.CStr() : "");
        if (key == "size")
            *width = *height = value;
        else if (key == "width")
            *width = value;
        else if (key == "height")
            *height = value;
    }
}
