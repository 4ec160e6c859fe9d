#pragma once

#include <string>

#include "foundation/iArray.h"
#include "ui/curves/CIWnd.h"

// What the point-set controls (gradient and diagram) have in common: the
// selected point, a mark per point, selection by clicking and by a rubber
// band, the beginning and end of a point drag, the context menu with its
// fixed commands, the size of the point marks (a setting per window class),
// zooming while Alt and a button are held, and the range labels in the
// parent. How points are stored, drawn and moved is the subclass's: it
// answers HitTest, GetCount and GetPointPos. Every window call goes through
// the link, so without a window this is plain selection state.
class MultiPoint : public CIWnd {
public:
    // Notification codes sent to the parent.
    enum Notification : int {
        kDragBegin = 1,   // a drag starts; value 0 before a deletion
        kDragEnd = 2,     // a drag ends; value 0 after a deletion
        kPointMoved = 3,  // by dragging
        kPointAdded = 4,
        kPointDeleted = 5,  // value: its index before deletion
        kRangeChanged = 6,
        kPointsReplaced = 7,  // 1 after loading a file, 0 after clearing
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

    // Mode bits.
    enum Mode : uint8_t { kZooming = 1, kBanding = 2, kDragging = 4 };

    // The Alt zoom's timer: one wheel step of +1 or -1 every 20 ms.
    static constexpr uintptr_t kZoomTimer = 0xFA34;
    static constexpr unsigned kZoomPeriodMs = 20;
    static constexpr int kDefaultMarkSize = 6;
    static constexpr int kMaxMarkSize = 100;
    // The settings key, with the window class name for %s; value "Mark size".
    static constexpr const char* kSettingsKey = "software\\quorvex\\MP\\%s";
    static constexpr const char* kMarkSizeValue = "Mark size";

    // Marks: 0 not selected, 1 selected, 2 inside a rubber band being dragged.
    enum Mark : int { kUnmarked = 0, kMarked = 1, kInBand = 2 };

    // The point under p (canvas pixels), or -1.
    virtual int HitTest(Point p) = 0;
    virtual int GetCount() const = 0;
    // Point i's position in canvas pixels.
    virtual void GetPointPos(Point& out, int i) = 0;
    // Appends the subclass's items to the context menu.
    virtual void AddMenuItems(Menu& /*menu*/) {}
    virtual void GetRange(int axis, float& lo, float& hi) = 0;
    virtual void SetRange(int axis, float lo, float hi, bool notify, bool keepPoints) = 0;
    virtual void Fit() = 0;
    // The context menu's commands on the points, each point set its own way;
    // a set without them ignores them.
    virtual void DeleteSelected() {}
    virtual void Clear() {}
    virtual void EditSelected() {}
    // Adds a point where the context menu was opened.
    virtual void AddAtMenuPoint() {}
    // The Save and Load commands' file: its extension (none: no file) and
    // the caption of its message boxes.
    virtual const char* FileExtension() const { return nullptr; }
    virtual const char* FileCaption() const { return nullptr; }
    virtual bool SaveFile(const char* /*path*/) const { return false; }
    virtual bool LoadFile(const char* /*path*/) { return false; }

    // The window half. Both point sets draw a border and a sunken edge, and
    // the Delete key deletes as the Delete command does.
    void OnAttach(void* create) override;
    void OnKeyDown(int key, intptr_t lParam) override;
    void OnCreate(void* create) override;
    void OnMouseMove(Point p, uint32_t keys) override;
    void OnLButtonDown(Point p, uint32_t keys) override;
    void OnRButtonDown(Point p, uint32_t keys) override;
    void OnLButtonUp(Point p, uint32_t keys) override;
    void OnCommand(int id, uintptr_t wParam) override;
    int PreFilter(uint32_t* message, uintptr_t* wParam, intptr_t* lParam) override;

    // The context menu as OnRButtonDown offers it (before AddMenuItems).
    Menu ContextMenu() const;

    int GetSelected() const { return selected; }
    bool InMode(Mode m) const { return (mode & m) != 0; }
    int GetMarkSize() const { return markSize; }
    Point GetLastClick() const { return lastClick; }
    // The parent's items showing x minimum, x maximum, y minimum and y
    // maximum; 0 shows nothing.
    void SetValueLabels(unsigned xMin, unsigned xMax, unsigned yMin, unsigned yMax)
    {
        labels[0] = xMin;
        labels[1] = xMax;
        labels[2] = yMin;
        labels[3] = yMax;
    }
    // The labels of one axis (0 x, 1 y); other axes change nothing.
    void SetAxisLabels(int axis, unsigned min, unsigned max)
    {
        if (axis != 0 && axis != 1)
            return;
        labels[2 * axis] = min;
        labels[2 * axis + 1] = max;
    }
    // Writes both ranges, "%.2f" each, into the labels that are set.
    void UpdateRangeLabels();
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
    // The drag origin of a band, or the point's position minus the click of
    // a point drag.
    Point DragOrigin() const { return drag; }
    // A range a control can map through: finite, and of nonzero width.
    static bool IsUsableRange(float start, float width);

    // The key's state through the window; never down without one.
    bool KeyDown(int vk) const { return Link() && Link()->KeyDown(vk); }
    bool HasCapture() const { return Link() && Link()->HasCapture(); }
    // The Edit command's input box showing text; true with the answer in
    // text when it was changed (a cancel leaves it as it was).
    bool AskText(const wchar_t* title, std::string& text);
    // The file dialog for "*.extension", then SaveFile or LoadFile on the
    // chosen path. A file that cannot be written, or one that opens but does
    // not load, is reported in a box.
    void FileCommand(bool save);
    // A wheel step at p: the mouse's place (u, v) in fractions of the canvas
    // and the zoom factor f (out for a negative delta); false off the canvas.
    bool WheelZoom(Point p, int delta, float& u, float& v, float& f) const;
    // The Mark size command: the size asked for, kept per window class.
    void AskMarkSize();

private:
    void SizeMarks();
    void SetMode(Mode m, bool on) { mode = on ? uint8_t(mode | m) : uint8_t(mode & ~m); }
    void EndZoom();
    std::string SettingsKey() const;
    Point MessagePoint(intptr_t lParam) const;

    uint8_t mode = 0;
    int selected = -1;
    int markSize = kDefaultMarkSize;
    Point drag{0, 0};
    Point lastClick{0, 0};
    iArray<int> marks{0, 4};
    unsigned labels[4] = {0, 0, 0, 0};
};
