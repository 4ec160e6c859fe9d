/*
 * Keeps curve controls and the parameter tables they show in step, in both directions.
 * WM_INITDIALOG collects the dialog's child controls into bindings, and the owner's SetupBindings
 * then assigns table ids. A control's notification passes through OnNotify to the code handlers,
 * which write the tables under named undo steps; Update goes the other way and loads the tables
 * into the controls. Typed coordinates of a selected point arrive through OnParamChanged, where
 * the kWriting flag keeps the manager's own writes from coming back. A drag's undo step stays open
 * from kDragBegin to kDragEnd, so those two must arrive in pairs.
 */
#include "max/simulator/panels/DGManager.h"

#include <algorithm>
#include <string>

#include "platform/maxsdk/sdk/HSVDialog.h"
#include "platform/maxsdk/sdk/Hold.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/win/gui/Dialog.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Window.h"
#include "ui/curves/DiagramControl.h"
#include "ui/curves/GradientControl.h"
#include "ui/framework/WindowFramework.h"

namespace {

// The name of the undo step a drag or a deletion keeps open between its
// first and last notification.
std::string& OpenUndoName()
{
    // Shared by all managers, so it names one open step at a time: kDragBegin empties it, moves
    // and deletions fill it, and kDragEnd passes on whatever is there.
    static std::string name;
    return name;
}

// The colour picker's steps mean nothing here: it is used modally.
class PickerCallback : public HSVCallback {};

CDiagramControl* AsDiagram(CIWnd* c)
{
    return dynamic_cast<CDiagramControl*>(c);
}
GradientControl* AsGradient(CIWnd* c)
{
    return dynamic_cast<GradientControl*>(c);
}

GlimraUtils::Color ColorOf(const Point3& p)
{
    return GlimraUtils::Color(p.x, p.y, p.z);
}

}  // namespace

intptr_t DGManager::DlgProc(TimeValue t, IParamMap2* map, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        SetFlag(kFirstUpdate, true);
        // Bindings of an earlier initialisation hold old window handles. Pointers obtained from
        // Find do not survive this call or the collecting that follows.
        bindings.clear();
        EnumChildWindows(window, Collect, reinterpret_cast<LPARAM>(this));
        SetupBindings(map);
        break;
    case WM_PAINT:
        // The control frames are drawn by the window system.
        for (const Binding& b : bindings)
            SendMessageW(b.window, WM_NCPAINT, 1, 0);
        break;
    case WM_NOTIFY:
        // The cast is made for any sender, but OnNotify reads the structure only once the id has
        // proved to be a bound curve control; other controls may send a shorter one.
        if (lParam)
            OnNotify(t, map, int(wParam), *reinterpret_cast<CIWndNotify*>(lParam));
        break;
    }
    return 0;
}

BOOL DGManager::Collect(HWND child, LPARAM self)
{
    CIWnd* control = WindowFramework::FromHandle(child);
    // Children that the framework does not know, such as plain labels, get no binding, so Find
    // returns null for their ids.
    if (control) {
        Binding b;
        b.control = control;
        b.controlId = GetDlgCtrlID(child);
        b.window = child;
        reinterpret_cast<DGManager*>(self)->bindings.push_back(b);
    }
    // Non-zero keeps the enumeration going to the next child.
    return 1;
}

DGManager::Binding* DGManager::Find(int controlId)
{
    auto it =
        std::find_if(bindings.begin(), bindings.end(), [&](const Binding& b) { return b.controlId == controlId; });
    return it == bindings.end() ? nullptr : &*it;
}

const DGManager::Binding* DGManager::FindBinding(int controlId) const
{
    return const_cast<DGManager*>(this)->Find(controlId);
}

void DGManager::SetBinding(int controlId, int points, int selected)
{
    if (Binding* b = Find(controlId)) {
        b->points = points;
        b->selected = selected;
    }
}

void DGManager::LinkControls(std::initializer_list<int> ids)
{
    for (int id : ids) {
        Binding* b = Find(id);
        if (!b)
            continue;
        // With ids {1061, 1056} both bound, 1061 gets links {1056, 0, ...} and 1056 gets {1061, 0,
        // ...}. An id that has no binding is neither linked nor counted.
        int n = 0;
        for (int other : ids)
            if (other != id && n < kMaxLinks && Find(other))
                b->links[n++] = other;
        // Wipes links left from an earlier call and writes the terminator; the array has kMaxLinks
        // + 1 entries, so a zero fits even after nine links.
        std::fill(b->links + n, b->links + kMaxLinks + 1, 0);
    }
}

MultiPoint* DGManager::GetControl(int controlId)
{
    Binding* b = Find(controlId);
    return b ? dynamic_cast<MultiPoint*>(b->control) : nullptr;
}

MultiPoint* DGManager::SetValueLabels(int controlId, int axis, int minItem, int maxItem)
{
    MultiPoint* control = GetControl(controlId);
    if (control)
        control->SetAxisLabels(axis, unsigned(minItem), unsigned(maxItem));
    return control;
}

void DGManager::OnNotify(TimeValue t, IParamMap2* map, int controlId, CIWndNotify& note)
{
    Binding* b = Find(controlId);
    if (!b || b->points == kUnbound || !map || !map->GetParamBlock())
        return;
    // The owner may now choose other tables, or none, from the block's current values, so the
    // binding is looked up and tested again before its ids are used.
    SetupBindings(map);
    b = Find(controlId);
    if (!b || b->points == kUnbound)
        return;
    IParamBlock2& pb = *map->GetParamBlock();
    int code = int(note.hdr.code);
    OnCommonCode(t, pb, *b, code, note.value);
    if (CDiagramControl* d = AsDiagram(b->control))
        OnDiagramCode(t, pb, *b, *d, code, int(note.value));
    else if (GradientControl* g = AsGradient(b->control))
        OnGradientCode(t, pb, *b, *g, code, note);
}

void DGManager::OnCommonCode(TimeValue t, IParamBlock2& pb, Binding& b, int code, int64_t value)
{
    auto* control = dynamic_cast<MultiPoint*>(b.control);
    if (!control)
        return;
    switch (code) {
    case MultiPoint::kDragBegin:
        OpenUndoName().clear();
        theHold.Begin();
        break;
    case MultiPoint::kDragEnd: Accept(t, OpenUndoName().c_str()); break;
    case MultiPoint::kRangeChanged: {
        float lo, hi;
        control->GetRange(0, lo, hi);
        // Only axis 0 is passed on; the linked controls keep their own y ranges. The loop ends at
        // the zero terminator.
        for (int i = 0; i < kMaxLinks && b.links[i]; ++i)
            if (Binding* linked = Find(b.links[i]))
                if (auto* other = dynamic_cast<MultiPoint*>(linked->control)) {
                    other->SetRange(0, lo, hi, false, (value & 4) != 0);
                    other->Invalidate();
                }
        break;
    }
    case MultiPoint::kPointsReplaced:
        // A load or a clear can change the number of points, hence the resizing write. The
        // mirrored selected point is set to (0, 0) afterwards.
        theHold.Begin();
        WriteAll(t, pb, b, true);
        Accept(t, value ? "Load points" : "Clear points");
        if (b.selected != kUnbound)
            WriteSelected(t, pb, b, 0.0f, 0.0f);
        break;
    case MultiPoint::kPanEnd:
        // Panning changes no point count, so the tables are overwritten in place. Linked controls
        // are written in the same step, so one undo takes them all back.
        theHold.Begin();
        WriteAll(t, pb, b, false);
        for (int i = 0; i < kMaxLinks && b.links[i]; ++i)
            if (Binding* linked = Find(b.links[i]); linked && linked->points != kUnbound)
                WriteAll(t, pb, *linked, false);
        Accept(t, "Transform points");
        break;
    }
}

void DGManager::OnDiagramCode(TimeValue t, IParamBlock2& pb, Binding& b, CDiagramControl& d, int code, int index)
{
    switch (code) {
    // Opens no step of its own: the write falls into the one begun at kDragBegin, and only the
    // name is left here for kDragEnd.
    case MultiPoint::kPointMoved:
        OpenUndoName() = "Diagram: drag";
        WriteTriple(t, pb, b, d, index);
        if (index == d.GetSelected())
            WriteSelected(t, pb, b, d.GetPoint(index).x, d.GetPoint(index).y);
        break;
    case MultiPoint::kPointAdded:
        // Rewritten whole: the table then holds the points in order.
        theHold.Begin();
        WritePoints(t, pb, b, d, true);
        theHold.Accept("Diagram: add point");
        break;
    case MultiPoint::kPointDeleted:
        // Removes the whole group of three that the index lies in: for index 7, 7 - 7 % 3 = 6, so
        // entries 6, 7 and 8 go.
        pb.Delete(ParamID(b.points), index - index % 3, 3);
        OpenUndoName() = "Diagram: Delete";
        break;
    case MultiPoint::kPointEdited:
        theHold.Begin();
        WriteTriple(t, pb, b, d, index);
        WriteSelected(t, pb, b, d.GetPoint(index).x, d.GetPoint(index).y);
        theHold.Accept("Diagram: numeric edit");
        break;
    case MultiPoint::kSelectionChanged: {
        // A negative index means that nothing is selected; the mirror parameters then read (0, 0).
        PointF p = index >= 0 ? d.GetPoint(index) : PointF{0.0f, 0.0f};
        WriteSelected(t, pb, b, p.x, p.y);
        break;
    }
    }
}

void DGManager::OnGradientCode(TimeValue t, IParamBlock2& pb, Binding& b, GradientControl& g, int code,
                               CIWndNotify& note)
{
    int index = int(note.value);
    switch (code) {
    case MultiPoint::kPointMoved:
        OpenUndoName() = "Gradient: drag";
        WriteKey(t, pb, b, g, index);
        break;
    case MultiPoint::kPointAdded:
        theHold.Begin();
        WriteKeys(t, pb, b, g, true);
        theHold.Accept("Gradient: add point");
        break;
    case MultiPoint::kPointDeleted:
        // Positions and colours are parallel tables, so the same entry must leave both or the
        // later keys would take their neighbours' colours.
        pb.Delete(ParamID(b.points), index, 1);
        pb.Delete(ParamID(b.points + 1), index, 1);
        OpenUndoName() = "Gradient: Delete";
        break;
    case MultiPoint::kPointEdited:
        theHold.Begin();
        WriteKey(t, pb, b, g, index);
        Accept(t, "Gradient: color changed");
        break;
    case GradientControl::kPickColor: {
        PickerCallback callback;
        // For this code the value carries the address of a colour, which the modal picker changes
        // in place. The note is passed by reference so that the sender sees the 1 stored below.
        HSVDlg_Do(b.window, reinterpret_cast<DWORD*>(static_cast<intptr_t>(note.value)), nullptr, &callback, L"");
        // The gradient takes whatever the picker leaves in the colour.
        note.value = 1;
        break;
    }
    }
}

void DGManager::WriteAll(TimeValue t, IParamBlock2& pb, const Binding& b, bool resize)
{
    if (CDiagramControl* d = AsDiagram(b.control))
        WritePoints(t, pb, b, *d, resize);
    else if (GradientControl* g = AsGradient(b.control))
        WriteKeys(t, pb, b, *g, resize);
}

void DGManager::WritePoints(TimeValue t, IParamBlock2& pb, const Binding& b, CDiagramControl& d, bool resize)
{
    ParamID p = ParamID(b.points);
    // Emptying the table first leaves no old entry behind. Without resize the table must already
    // have as many entries as the control has points.
    if (resize) {
        pb.SetCount(p, 0);
        pb.SetCount(p, d.GetCount());
    }
    for (int i = 0; i < d.GetCount(); ++i)
        pb.SetValue(p, t, Point3(d.GetPoint(i).x, d.GetPoint(i).y, 0.0f), i);
}

void DGManager::WriteKeys(TimeValue t, IParamBlock2& pb, const Binding& b, GradientControl& g, bool resize)
{
    if (resize) {
        // Both tables get the same length before WriteKey fills them entry by entry.
        for (ParamID p : {ParamID(b.points), ParamID(b.points + 1)}) {
            pb.SetCount(p, 0);
            pb.SetCount(p, g.GetCount());
        }
    }
    for (int i = 0; i < g.GetCount(); ++i)
        WriteKey(t, pb, b, g, i);
}

void DGManager::WriteTriple(TimeValue t, IParamBlock2& pb, const Binding& b, CDiagramControl& d, int index)
{
    // Moving one point of a group may shift its companions, so the whole group is stored: index 4
    // gives first = 3 and writes 3, 4 and 5, stopping early at the end of the curve.
    int first = index - index % 3;
    for (int i = first; i < first + 3 && i < d.GetCount(); ++i)
        pb.SetValue(ParamID(b.points), t, Point3(d.GetPoint(i).x, d.GetPoint(i).y, 0.0f), i);
}

void DGManager::WriteKey(TimeValue t, IParamBlock2& pb, const Binding& b, GradientControl& g, int i)
{
    float at = 0.0f;
    GlimraUtils::Color c;
    g.GetKey(i, at, &c);
    pb.SetValue(ParamID(b.points), t, at, i);
    pb.SetValue(ParamID(b.points + 1), t, Point3(c.r, c.g, c.b), i);
}

// With the writing flag up, so that the change does not come back as a
// typed value.
void DGManager::WriteSelected(TimeValue t, IParamBlock2& pb, const Binding& b, float x, float y)
{
    if (b.selected == kUnbound)
        return;
    // The former state is put back at the end, so a call made while the flag is already up does
    // not lower it for the caller.
    bool writing = HasFlag(kWriting);
    SetFlag(kWriting, true);
    pb.SetValue(ParamID(b.selected), t, x);
    pb.SetValue(ParamID(b.selected + 1), t, y);
    SetFlag(kWriting, writing);
}

void DGManager::Accept(TimeValue t, const char* name)
{
    theHold.Accept(name);
    RedrawViews(t);
}

void DGManager::RedrawViews(TimeValue t)
{
    if (HasFlag(kRedrawViews))
        if (Interface* ip = GetCOREInterface())
            ip->RedrawViews(t, REDRAW_NORMAL);
}

void DGManager::Update(TimeValue t, Interval&, IParamMap2* map)
{
    SetupBindings(map);
    IParamBlock2* pb = map ? map->GetParamBlock() : nullptr;
    for (const Binding& b : bindings) {
        CDiagramControl* d = AsDiagram(b.control);
        GradientControl* g = AsGradient(b.control);
        if (!d && !g)
            continue;
        // Without a block every curve control counts as unbound: it is disabled and repainted, and
        // no table is read.
        bool bound = b.points != kUnbound && pb;
        EnableWindow(b.window, bound);
        if (!bound)
            b.control->Invalidate();
        else if (d)
            UpdateDiagram(t, *pb, b, *d);
        else
            UpdateGradient(t, *pb, b, *g);
    }
    // Lowered only after the loop, so that every control of the dialog sees the first update.
    SetFlag(kFirstUpdate, false);
}

void DGManager::UpdateDiagram(TimeValue t, IParamBlock2& pb, const Binding& b, CDiagramControl& d)
{
    bool first = HasFlag(kFirstUpdate);
    // A starting range that Fit replaces below, once the points are in. Later updates leave the
    // range alone, so the user's zoom and pan survive them.
    if (first) {
        d.SetRange(0, 1.0f, 2.0f, false, false);
        d.SetRange(1, 1.0f, 2.0f, false, false);
    }
    // The table decides the count; the control is resized only when it differs.
    int n = pb.Count(ParamID(b.points));
    if (n != d.GetCount())
        d.SetNumPoints(n);
    for (int j = 0; j < n; ++j) {
        Point3 p = pb.GetPoint3(ParamID(b.points), t, j);
        d.SetPoint(j, p.x, p.y, false);
    }
    // Runs after the loop because it needs the whole set of new points, not one at a time.
    d.ConvertPoints(0);
    if (first) {
        d.Fit();
        d.UpdateSmoothFlags();
    }
}

void DGManager::UpdateGradient(TimeValue t, IParamBlock2& pb, const Binding& b, GradientControl& g)
{
    // The position table gives the key count, and the colour table at the next id is read with the
    // same indices.
    int n = pb.Count(ParamID(b.points));
    if (n != g.GetCount())
        g.AllocateKeys(n);
    for (int j = 0; j < n; ++j)
        g.SetKey(j, pb.GetFloat(ParamID(b.points), t, j), ColorOf(pb.GetPoint3(ParamID(b.points + 1), t, j)));
    g.UpdateSplines();
    if (HasFlag(kFirstUpdate))
        g.Fit();
}

void DGManager::OnParamChanged(ParamID id, IParamMap2* map, TimeValue t)
{
    // Undo and redo restore the tables themselves, so moving the point here as well would apply
    // the change twice.
    if (HasFlag(kWriting) || theHold.RestoreOrRedoing() || !map || !map->GetParamBlock())
        return;
    auto it = std::find_if(bindings.begin(), bindings.end(), [&](const Binding& b) {
        // Either half of the pair matches: with selected = 40, id 40 is the x and id 41, through
        // 41 - 1, the y.
        return b.selected != kUnbound && (b.selected == id || b.selected == id - 1);
    });
    if (it == bindings.end())
        return;
    CDiagramControl* d = AsDiagram(it->control);
    if (!d || d->GetSelected() < 0)
        return;
    IParamBlock2& pb = *map->GetParamBlock();
    // Both coordinates are read although only one was typed, because the point is moved as a
    // whole.
    float x = pb.GetFloat(ParamID(it->selected), t), y = pb.GetFloat(ParamID(it->selected + 1), t);
    // Notifications sent by the move may write the same parameters, which would lead back here.
    // The flag is known to be down on entry, so it is simply lowered afterwards.
    SetFlag(kWriting, true);
    d->MoveSelectedTo(x, y);
    SetFlag(kWriting, false);
}
