#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/iArray.h"
#include "ui/curves/Bezier.h"
#include "ui/curves/MultiPoint.h"
#include "ui/curves/PointF.h"

// The diagram: a curve y(x) over two axes, each linear or logarithmic. The
// curve is a Bezier in normalised space ((0, 0) bottom-left of the control,
// (1, 1) top-right); the same points are kept in axis values, and every
// change of one recomputes the other through the axis mapping. Without a
// window it is the curve evaluator of the volume shader's tables: SetFlags,
// SetNumPoints, SetPoint for each point, ConvertPoints(0), Fit, then
// GetRange and Evaluate.
//
// In constrained mode (style bit kFreePoints clear) the count is a multiple
// of 3 and every editing command keeps the curve a function of x.
class CDiagramControl : public MultiPoint {
public:
    enum StyleFlags : uint32_t {
        kFreePoints = 2,  // the curve is not constrained; Add appends single points
        kLogX = 8,
        kLogY = 16,
        kStyleMask = 0xFFFF,
    };
    enum DiagramCommand : int {
        kCmdSmooth = 0xF100,
        kCmdLogX = 0xF101,
        kCmdLogY = 0xF102,
    };
    // The axis-drag state, bits 16 to 23 of the flags word.
    enum AxisDrag : uint32_t {
        kDragPan = 1u << 16,     // middle button
        kDragZoomX = 2u << 16,   // started in the bottom margin
        kDragZoomY = 4u << 16,   // started in the left margin
        kDragFollow = 8u << 16,  // the points follow the view (Ctrl at the press)
    };
    // The margins along the left and bottom edges where a press zooms.
    static constexpr int kMargin = 25;
    static constexpr int32_t kFileMagic = 0xDC00;
    static constexpr const char* kCaption = "Diagram control";
    // A logarithmic axis maps values into [1e-10, 1e10].
    static constexpr float kLogFloor = 1e-10f;
    static constexpr float kLogCeiling = 1e10f;

    // One smooth key at (2, 2) with flat handles at x = 1 and 3, fitted: it
    // evaluates to 2 everywhere.
    CDiagramControl();

    // The whole flags word; the curve is constrained exactly when
    // kFreePoints is clear.
    void SetFlags(uint32_t flags);
    uint32_t GetFlags() const { return flags; }

    // Resizes the points and the curve; a selection at or past n is dropped.
    void SetNumPoints(int n);
    // Point i in axis values; ignored outside [0, count). With update the
    // curve is recomputed from the axis values at once.
    void SetPoint(int i, float x, float y, bool update);
    // Point i in axis values; (0, 0) outside [0, count).
    PointF GetPoint(int i) const { return i >= 0 && i < GetCount() ? points[i] : PointF{0.0f, 0.0f}; }
    // Axis values from the curve (toAxis nonzero) or the curve from the axis
    // values (zero); ConvertPoints also repaints.
    void ConvertPoints(int toAxis);
    void ConvertCurve(int toAxis);

    // Axis value to curve space and back. Values at or below 0 on a
    // logarithmic axis map as kLogFloor.
    float ToNormalized(float v, int axis) const;
    float ToAxisValue(float u, int axis) const;
    // y at x, both in axis values.
    float Evaluate(float x) const;

    // Moves the selected point to axis values (x, y) within the constraints.
    void MoveSelectedTo(float x, float y);
    void Reset();

    int GetCount() const override { return points.Count(); }
    // The first key, or a handle of the selected point's triple, within half
    // the mark size of p on both axes; -1 for none.
    int HitTest(Point p) override;
    // (W * x, H * y) of the normalised curve point, truncated.
    void GetPointPos(Point& out, int i) override;
    void GetRange(int axis, float& lo, float& hi) override;
    // A range that does not map (not finite, or no width) becomes 0 .. 1 in
    // curve space. With pointsFollow the points move with the view.
    void SetRange(int axis, float lo, float hi, bool notify, bool pointsFollow) override;
    // The axes become the extent of the points, widened when nearly empty.
    void Fit() override;

    // Commands. Delete removes the selected key, or every marked key when the
    // selected one is marked, but always keeps one key.
    void DeleteSelected() override;
    void Clear() override;
    // Adds at (u, v) in normalised space: a key on the curve (its shape does
    // not change), or a single point with free points. Returns the new
    // index, or -1 when nothing could be added.
    int AddAt(float u, float v);
    // "x=%f y=%f" of the selected point, and back; unreadable or non-finite
    // input logs "Invalid input" and changes nothing.
    std::string EditText() const;
    bool ApplyEditText(const char* text);
    void ToggleSmooth();
    void ToggleLogAxis(int axis);

    // The .dgm file. Load refuses a file that is not a complete diagram with
    // "Invalid file" in the log and leaves the curve as it was; a file that
    // cannot be opened is ignored. Both return whether they succeeded.
    bool SaveFile(const char* path) const override;
    bool LoadFile(const char* path) override;
    const char* FileExtension() const override { return "dgm"; }
    const char* FileCaption() const override { return kCaption; }

    const Bezier& Curve() const { return curve; }
    // Each key's smooth bit from the shape of its handles.
    void UpdateSmoothFlags() { curve.UpdateSmoothFlags(); }

    // The window half: the labelled grid, the axes, the curve and its
    // points, and editing them with the mouse and the context menu.
    void OnAttach(void* create) override;
    void AddMenuItems(Menu& menu) override;
    void OnCommand(int id, uintptr_t wParam) override;
    void OnPaint(void* paint) override;
    int OnSetCursor(uintptr_t window, int hitTest, int mouseMessage) override;
    void OnLButtonDown(Point p, uint32_t keys) override;
    void OnLButtonUp(Point p, uint32_t keys) override;
    void OnMButtonDown(Point p, uint32_t keys) override;
    void OnMButtonUp(Point p, uint32_t keys) override;
    void OnMouseMove(Point p, uint32_t keys) override;
    void OnMouseWheel(Point p, int keys, int delta) override;
    void OnLButtonDblClk(Point p, uint32_t keys) override;

private:
    bool Dragging(uint32_t bits) const { return (flags & bits) != 0; }
    void SetDragging(uint32_t bits, bool on) { flags = on ? flags | bits : flags & ~bits; }
    void PaintGrid(int axis);
    void PaintCurve();
    void PaintPoints();
    void DragPoints(Point p);
    void DragAxes(Point p);
    void EditSelected() override;
    void AddAtMenuPoint() override;
    // Repaints and shows the new ranges.
    void Refresh();
    struct FileContent;
    bool ReadFile(FILE* file, FileContent& content) const;
    bool IsLog(int axis) const { return (flags & (axis == 0 ? kLogX : kLogY)) != 0; }
    void FitAxis(int axis);
    void RemoveKey(int key);
    void MoveCurvePoint(int i, PointF normalised);

    float offset[2] = {0.0f, 0.0f};                 // in curve space: log10 of the value on a log axis
    float scale[2] = {1.0f, 1.0f};                  // the span shown across the control
    float extra[4] = {1.0f, 1.0f, 0.0625f, 0.25f};  // kept only for the file
    Bezier curve;
    iArray<PointF> points{0, 4};
    uint32_t flags = 0;
    // Where the mouse was at the last step of an axis drag.
    Point anchor{0, 0};
};
