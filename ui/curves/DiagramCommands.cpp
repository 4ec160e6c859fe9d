// The diagram's editing commands: delete, clear, add, numeric edit, smooth
// and the logarithmic axis switches.

#include <cmath>
#include <cstdio>

#include "foundation/Log.h"
#include "ui/curves/DiagramControl.h"

namespace {

// Points lie in triples of in-handle, key and out-handle, so keys sit at 1, 4, 7 and so on.
bool IsKey(int i) { return i >= 0 && i % 3 == 1; }

}  // namespace

void CDiagramControl::DeleteSelected()
{
    int selected = GetSelected();
    if (!IsKey(selected) || selected >= GetCount() || GetCount() <= 5)
        return;
    Notify(kDragBegin, 0);
    // With nine points all marked, keys 7 and 4 go and the count of 3 then spares key 1.
    if (IsMarked(selected)) {
        // From the last key down, and never the last key standing.
        for (int key = GetCount() - 2; key >= 1 && GetCount() > 3; key -= 3)
            if (IsMarked(key))
                RemoveKey(key);
        ClearMarks();
    } else {
        RemoveKey(selected);
        for (int k = 0; k < 3; ++k)
            RemoveMark(selected - 1);
    }
    Notify(kDragEnd, 0);
    Select(-1);
    ConvertCurve(0);
    Invalidate();
}

void CDiagramControl::RemoveKey(int key)
{
    points.Remove(key - 1, 3, true);
    curve.points.Remove(key - 1, 3, true);
    // Sent once both arrays have dropped the triple, so the value is the index the key used to
    // have.
    Notify(kPointDeleted, key);
}

void CDiagramControl::Clear()
{
    Reset();
    Invalidate();
    Notify(kPointsReplaced, 0);
    Notify(kRangeChanged, 0);
}

int CDiagramControl::AddAt(float u, float v)
{
    if (!std::isfinite(u) || !std::isfinite(v))
        return -1;
    int index;
    if (curve.IsConstrained()) {
        index = curve.AddKey({u, v}, true);
        if (index < 0)
            return -1;
        // AddKey changed only the curve; this resizes and refills the axis values to match.
        ConvertCurve(1);
    } else {
        points.Append({ToAxisValue(u, 0), ToAxisValue(v, 1)});
        curve.points.Append(Bezier::Point{u, v, Bezier::kSmooth});
        index = GetCount() - 1;
    }
    ClearMarks();
    Invalidate();
    Notify(kPointAdded, index);
    Select(-1);
    Select(index);
    return index;
}

std::string CDiagramControl::EditText() const
{
    int i = GetSelected();
    if (i < 0 || i >= GetCount())
        return std::string();
    char text[256];
    std::snprintf(text, sizeof text, "x=%f y=%f", points[i].x, points[i].y);
    return text;
}

bool CDiagramControl::ApplyEditText(const char* text)
{
    int i = GetSelected();
    if (i < 0 || i >= GetCount())
        return false;
    float x, y;
    // The %f conversion also accepts inf and nan, hence the finite checks; x and y are read only
    // after both were parsed.
    if (!text || std::sscanf(text, "x=%f y=%f", &x, &y) != 2 || !std::isfinite(x) || !std::isfinite(y)) {
        LogPrintf("Message: Invalid input\n");
        return false;
    }
    MoveSelectedTo(x, y);
    return true;
}

void CDiagramControl::ToggleSmooth()
{
    int i = GetSelected();
    if (!IsKey(i) || i >= GetCount())
        return;
    Bezier::Point& key = curve.points[i];
    // Clearing the bit moves nothing; setting it may move the out-handle.
    key.flags ^= Bezier::kSmooth;
    if (key.flags & Bezier::kSmooth) {
        // The in-handle applied again, so the out-handle mirrors it.
        const Bezier::Point& in = curve.points[i - 1];
        MoveCurvePoint(i - 1, {in.x, in.y});
        Notify(kPointEdited, i);
    }
}

void CDiagramControl::ToggleLogAxis(int axis)
{
    // The flag flips before Fit, which rebuilds the mapping from the unchanged axis values. With x
    // values 1, 10 and 100, the middle one goes from 9/99, about 0.09, to 0.5 when the axis turns
    // logarithmic.
    flags ^= axis == 0 ? kLogX : kLogY;
    Fit();
}
