// The diagram's window half: dragging points, panning and zooming the axes
// with the mouse and the wheel, adding points by double click, and the
// context menu's commands. Mouse points arrive with y counted from the bottom.

#include "ui/curves/DiagramControl.h"

namespace {

bool IsKey(int i)
{
    return i >= 0 && i % 3 == 1;
}

}  // namespace

void CDiagramControl::OnAttach(void* create)
{
    MultiPoint::OnAttach(create);
    if (Link())
        SetFlags((flags & ~uint32_t(kStyleMask)) | (Link()->Style() & kStyleMask));
}

void CDiagramControl::AddMenuItems(Menu& menu)
{
    int i = GetSelected();
    if (!IsKey(i) || i >= GetCount())
        return;
    menu.push_back({L"", 0, false, false});
    menu.push_back({L"Smooth", kCmdSmooth, false, (curve.points[i].flags & Bezier::kSmooth) != 0});
}

void CDiagramControl::OnCommand(int id, uintptr_t wParam)
{
    MultiPoint::OnCommand(id, wParam);
    switch (id) {
    case kCmdSmooth: ToggleSmooth(); break;
    case kCmdLogX: ToggleLogAxis(0); break;
    case kCmdLogY: ToggleLogAxis(1); break;
    }
}

void CDiagramControl::AddAtMenuPoint()
{
    if (Canvas().HasPixels())
        AddAt(float(GetLastClick().x) / float(Canvas().Width()), float(GetLastClick().y) / float(Canvas().Height()));
}

void CDiagramControl::EditSelected()
{
    std::string text = EditText();
    if (AskText(L"Coordinates", text) && !ApplyEditText(text.c_str()))
        Link()->MessageBox("Invalid input", nullptr, 0);
}

void CDiagramControl::Refresh()
{
    Invalidate();
    UpdateRangeLabels();
}

int CDiagramControl::OnSetCursor(uintptr_t, int hitTest, int)
{
    if (hitTest != kHitClient || !Link())
        return 0;
    Point p = Link()->CursorPos();
    if (HitTest(p) >= 0)
        Link()->SetCursor(WindowLink::kCursorMove);
    else if (p.x < kMargin)
        Link()->SetCursor(WindowLink::kCursorArrowsNS);
    else if (p.y < kMargin)
        Link()->SetCursor(WindowLink::kCursorArrowsWE);
    else
        return 0;
    return 1;
}

// A press in a margin zooms that axis (both in the corner); elsewhere it
// selects, marks and drags points.
void CDiagramControl::OnLButtonDown(Point p, uint32_t keys)
{
    SetDragging(kDragFollow, false);
    int hit = HitTest(p);
    Select(hit);
    if (hit < 0) {
        SetDragging(kDragZoomY, p.x < kMargin);
        SetDragging(kDragZoomX, p.y < kMargin);
    }
    if (!Dragging(kDragZoomX | kDragZoomY)) {
        MultiPoint::OnLButtonDown(p, keys);
        return;
    }
    anchor = p;
    if (Link())
        Link()->SetCapture();
}

void CDiagramControl::OnLButtonUp(Point p, uint32_t keys)
{
    if (!Dragging(kDragZoomX | kDragZoomY)) {
        MultiPoint::OnLButtonUp(p, keys);
        return;
    }
    SetDragging(kDragZoomX | kDragZoomY, false);
    if (Link())
        Link()->ReleaseCapture();
}

void CDiagramControl::OnMButtonDown(Point p, uint32_t keys)
{
    SetDragging(kDragFollow, false);
    if (!Dragging(kDragZoomX | kDragZoomY))
        SetDragging(kDragPan, true);
    if (keys & kMouseControl) {
        Notify(kPanBegin, 0);
        SetDragging(kDragFollow, true);
    }
    anchor = p;
    if (Link())
        Link()->SetCapture();
}

void CDiagramControl::OnMButtonUp(Point, uint32_t)
{
    if (Dragging(kDragFollow))
        Notify(kPanEnd, 0);
    SetDragging(kDragPan | kDragFollow, false);
    if (Link())
        Link()->ReleaseCapture();
}

void CDiagramControl::OnMouseMove(Point p, uint32_t keys)
{
    MultiPoint::OnMouseMove(p, keys);
    if (InMode(kBanding) || !Canvas().HasPixels())
        return;
    if (InMode(kDragging))
        DragPoints(p);
    else
        DragAxes(p);
}

// A key moves with its handles and with every marked key, stopping at an
// unmarked neighbour; a handle moves alone.
void CDiagramControl::DragPoints(Point p)
{
    int selected = GetSelected();
    if (selected < 0 || selected >= GetCount())
        return;
    PointF target{float(p.x + DragOrigin().x) / float(Canvas().Width()),
                  float(p.y + DragOrigin().y) / float(Canvas().Height())};
    if (IsKey(selected)) {
        float du = target.x - curve.points[selected].x, dv = target.y - curve.points[selected].y;
        for (int k = 1; k < GetCount(); k += 3) {
            int neighbour = du > 0.0f ? k + 3 : k - 3;
            if (IsMarked(k) && neighbour >= 0 && neighbour < GetCount() && !IsMarked(neighbour))
                curve.ClampMove(k, du);
        }
        for (int k = 1; k < GetCount(); k += 3)
            if (IsMarked(k))
                for (int i = k - 1; i <= k + 1; ++i) {
                    curve.points[i].x += du;
                    curve.points[i].y += dv;
                }
        ConvertCurve(1);
        Refresh();
        for (int k = 1; k < GetCount(); k += 3)
            if (IsMarked(k))
                Notify(kPointMoved, k);
    } else {
        curve.SetPoint(selected, target);
        ConvertCurve(1);
        Refresh();
        Notify(kPointMoved, selected);
    }
    if (Link())
        Link()->SetCursor(WindowLink::kCursorMove);
}

// A margin zoom keeps the value at the left or bottom edge fixed. It divides
// by the anchor's coordinate, so while that is below one pixel (a press on
// the bottom row or the left column) the zoom waits instead of collapsing
// the axis.
void CDiagramControl::DragAxes(Point p)
{
    int changed = Dragging(kDragFollow) ? 4 : 0;
    if (Dragging(kDragZoomY) && p.y > kMargin && anchor.y >= 1) {
        scale[1] = scale[1] / (float(p.y) / float(anchor.y));
        anchor.y = p.y;
        changed |= 2;
    }
    if (Dragging(kDragZoomX) && p.x > kMargin && anchor.x >= 1) {
        scale[0] = scale[0] / (float(p.x) / float(anchor.x));
        anchor.x = p.x;
        changed |= 1;
    }
    if (Dragging(kDragPan)) {
        float w = float(Canvas().Width()), h = float(Canvas().Height());
        offset[0] += (float(anchor.x) / w - float(p.x) / w) * scale[0];
        offset[1] += (float(anchor.y) / h - float(p.y) / h) * scale[1];
        anchor = p;
        changed |= 3;
    }
    if ((changed & 3) == 0)
        return;
    Notify(kRangeChanged, changed);
    ConvertCurve(Dragging(kDragFollow) ? 1 : 0);
    Refresh();
}

// The point under the mouse stays where it is.
void CDiagramControl::OnMouseWheel(Point p, int keys, int delta)
{
    float u, v, f;
    if (!WheelZoom(p, delta, u, v, f))
        return;
    offset[0] += u * scale[0] * (1.0f - f);
    offset[1] += v * (1.0f - f) * scale[1];
    scale[0] *= f;
    scale[1] *= f;
    bool follow = (uint32_t(keys) & kMouseControl) != 0;
    Notify(kRangeChanged, follow ? 7 : 3);
    UpdateRangeLabels();
    if (follow)
        Notify(kPanBegin, 0);
    ConvertCurve(follow ? 1 : 0);
    Refresh();
    if (follow)
        Notify(kPanEnd, 0);
}

// On a point, the numeric edit; elsewhere a key (or a free point) exactly
// where the mouse is.
void CDiagramControl::OnLButtonDblClk(Point p, uint32_t)
{
    int hit = HitTest(p);
    Select(hit);
    if (hit >= 0) {
        EditSelected();
        return;
    }
    if (!Canvas().HasPixels())
        return;
    PointF at{float(p.x) / float(Canvas().Width()), float(p.y) / float(Canvas().Height())};
    int index;
    if (curve.IsConstrained()) {
        index = curve.AddKey(at, false);
        if (index < 0)
            return;
        ConvertCurve(1);
    } else {
        points.Append({ToAxisValue(at.x, 0), ToAxisValue(at.y, 1)});
        index = GetCount() - 1;
        ConvertCurve(0);
    }
    ClearMarks();
    Refresh();
    Notify(kPointAdded, index);
    Select(index);
}
