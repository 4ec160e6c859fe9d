#pragma once

#include "foundation/iArray.h"
#include "ui/curves/CIWnd.h"

// What the point-set controls (gradient and diagram) have in common without a
// window: the selected point, a mark per point, the range protocol and the
// codes they report. Mouse selection, the context menu and the mark size
// belong to the window and sit on top of this.
class MultiPoint : public CIWnd {
public:
    // Notification codes sent to the parent.
    enum Notification : int {
        kDragBegin = 1,        // a drag starts; value 0 before a deletion
        kDragEnd = 2,          // a drag ends; value 0 after a deletion
        kPointMoved = 3,       // by dragging
        kPointAdded = 4,
        kPointDeleted = 5,     // value: its index before deletion
        kRangeChanged = 6,
        kPointsReplaced = 7,   // 1 after loading a file, 0 after clearing
        kPointEdited = 8,
        kPanBegin = 9,
        kPanEnd = 10,
        kSelectionChanged = 11,  // the new index or -1
    };

    // Context-menu command ids, delivered as commands to the control.
    enum Command : int {
        kCmdDelete = 0xF000,
        kCmdFit = 0xF001,
        kCmdClear = 0xF002,
        kCmdEdit = 0xF003,
        kCmdAdd = 0xF004,
        kCmdSave = 0xF005,
        kCmdLoad = 0xF006,
        kCmdMarkSize = 0xF007,
    };

    // Marks: 0 not selected, 1 selected, 2 inside a rubber band being dragged.
    enum Mark : int { kUnmarked = 0, kMarked = 1, kInBand = 2 };

    virtual int GetCount() const = 0;
    virtual void GetRange(int axis, float& lo, float& hi) = 0;
    virtual void SetRange(int axis, float lo, float hi, bool notify, bool keepPoints) = 0;
    virtual void Fit() = 0;

    int GetSelected() const { return selected; }
    // Selects point i (-1 for none), reporting a change with kSelectionChanged.
    void Select(int i);

    // The mark of point i; 0 for an index outside the marks.
    int GetMark(int i) const { return i >= 0 && i < marks.Count() ? marks[i] : kUnmarked; }
    bool IsMarked(int i) const { return GetMark(i) != kUnmarked; }
    // The marks follow the point count lazily: this sizes them first.
    void SetMark(int i, int mark);
    // One unmarked entry per point; needed whenever indices shift.
    void ClearMarks();
    // Drops the mark of a removed point, so the marks behind it stay with
    // their points.
    void RemoveMark(int i) { marks.Remove(i, 1, true); }

protected:
    // A range a control can map through: finite, and of nonzero width.
    static bool IsUsableRange(float start, float width);

private:
    int selected = -1;
    iArray<int> marks{0, 4};
};
