#include "ui/curves/MultiPoint.h"

#include <cmath>

void MultiPoint::Select(int i)
{
    if (i == selected)
        return;
    selected = i;
    Notify(kSelectionChanged, i);
}

void MultiPoint::SetMark(int i, int mark)
{
    int zero = kUnmarked;
    marks.SetCount(GetCount(), &zero);
    if (i >= 0 && i < marks.Count())
        marks[i] = mark;
}

void MultiPoint::ClearMarks()
{
    int zero = kUnmarked;
    marks.SetCount(0);
    marks.SetCount(GetCount(), &zero);
}

bool MultiPoint::IsUsableRange(float start, float width)
{
    return std::isfinite(start) && std::isfinite(width) && width != 0.0f;
}
