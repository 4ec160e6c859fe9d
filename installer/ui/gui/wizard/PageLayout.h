#pragma once

#include <string>

// Where the description's design pixels land on a page of cw × ch window
// pixels, at the current GuiScale. No toolkit is needed for any of it.

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
};

// A static item's or button's box: "right" and "bottom" count from the far
// edge, a negative width or height stretches to that edge less its size.
Box ItemBox(int x, int y, int w, int h, int hAlign, int vAlign, int cw, int ch);

// Where a picture of pw × qh sits in a box: top-left when it does not fit
// (or the box is off the page), else by the alignments, with a one-pixel
// gap at the far edge for "right" and "bottom".
void AlignInBox(const Box& box, int pw, int qh, int vAlign, int hAlign, int* px, int* py);

// A field's x from its record: -1 gives 25, "right" counts from the right.
int FieldX(int x, int hAlign, int cw);
// A field's width: below -1 stretches to the right edge less |w|; -1 and 0
// leave 16 at the right; a positive width is scaled.
int FieldWidth(int w, int x, int cw);

// A directory field's pieces at x with the scaled width w and spacing p.
struct DirectoryGeometry {
    int labelX, labelWidth;
    int textX, textWidth;
    int buttonX, buttonWidth;
};
DirectoryGeometry DirectoryFieldGeometry(int x, int w, int p);

// The task icons' size from an item's Details ("size=18", "width=20;height=16");
// keys are case-sensitive, others are ignored, 0 means the icons' own size.
void TaskIconSize(const char* details, int* width, int* height);
