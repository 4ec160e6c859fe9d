#pragma once

#include <cstdio>
#include <string>

#include "foundation/Color.h"
#include "ui/curves/CSpline.h"
#include "ui/curves/MultiPoint.h"

// The colour gradient: keys of a position and an RGB colour, interpolated by
// monotone cubic splines, shown over a position range. Without a window it
// is the gradient evaluator of the volume shader's tables: build one, fill
// its keys (SetKeys, or AllocateKeys + SetKey + UpdateSplines), Fit, read
// GetRange, and ask GetColor.
//
// Key i is (position spline value i, colour spline values i); all four
// splines have the same count. Editing commands keep the positions in
// non-decreasing order and the colours they set in [0, 1]; keys from a file
// or from SetKey are taken as given, and GetColor clamps what it returns.
class GradientControl : public MultiPoint {
public:
    static constexpr int kPickColor = 101;  // notification: the parent picks a colour
    static constexpr int32_t kFileMagic = 0x9D00;
    static constexpr const char* kCaption = "Gradient control";

    // Two keys: black at 0 and white at 1, over the range 0 .. 1.
    GradientControl();

    // The colour at position x, each channel in [0, 1] (a NaN channel gives 0).
    void GetColor(float x, GlimraUtils::Color& out) const;

    // Replaces the keys by the first n = min(positionCount, colourCount)
    // positions and colours and rebuilds the splines: a colour list shorter
    // than the position list never reads past its end.
    void SetKeys(const float* positions, int positionCount, const GlimraUtils::Color* colours, int colourCount);
    // Discards the keys and makes n keys at position 0, black, to be set
    // with SetKey and rebuilt with UpdateSplines.
    void AllocateKeys(int n);
    // Write and read key i; ignored outside [0, count). SetKey does not rebuild.
    void SetKey(int i, float position, const GlimraUtils::Color& colour);
    void GetKey(int i, float& position, GlimraUtils::Color* colour) const;
    // Rebuilds the position spline and the three colour splines.
    void UpdateSplines();
    void Reset();

    int GetCount() const override { return position.Count(); }
    // The first key whose diamond of the mark size, around its point on the
    // bottom edge, holds p; -1 for none.
    int HitTest(Point p) override;
    // (pixel x of key i, height - 2).
    void GetPointPos(Point& out, int i) override;
    // Key i's pixel column: the nearest to W * (position - start) / width.
    int KeyPixelX(int i) const;
    // The position range; the axis is ignored.
    void GetRange(int axis, float& lo, float& hi) override;
    // With remap the keys keep their places relative to the range. A range
    // that is not finite or has no width is ignored.
    void SetRange(int axis, float lo, float hi, bool notify, bool remap) override;
    // The range becomes the extent of the keys, widened when they coincide.
    void Fit() override;

    // Commands. Delete removes the selected key, or every marked key when the
    // selected one is marked, but always keeps two keys.
    void DeleteSelected() override;
    void Clear() override;
    // Adds a key at position with the gradient's colour there; returns its
    // index, or -1 for a non-finite position.
    int AddKeyAt(float position);
    // "x=%f R=%f G=%f B=%f" of the selected key, and back: the position stays
    // between the neighbouring keys and the channels in [0, 1]. False (and no
    // change) without a selection or unless four finite numbers are read.
    std::string EditText() const;
    bool ApplyEditText(const char* text);
    // Moves every marked key by delta, stopping short of unmarked neighbours.
    void DragMarkedKeys(float delta);

    // The colour of key-less pixels and of new keys as the parent or the
    // colour dialog picks it: with style bit 0 the parent answers
    // notification kPickColor (its value the colour's address), otherwise
    // the colour dialog does. Nonzero when a colour was chosen into colour.
    virtual int EditColor(uint32_t& colour);

    // The window half: painting, mouse, keys and the context menu's commands.
    void OnPaint(void* paint) override;
    void OnMouseMove(Point p, uint32_t keys) override;
    void OnMButtonDown(Point p, uint32_t keys) override;
    void OnMButtonUp(Point p, uint32_t keys) override;
    void OnMouseWheel(Point p, int keys, int delta) override;
    void OnLButtonDblClk(Point p, uint32_t keys) override;
    int OnSetCursor(uintptr_t window, int hitTest, int mouseMessage) override;

    // The .grd file. Load refuses a file that is not a complete gradient with
    // "Invalid file" in the log and leaves the keys as they were; a file that
    // cannot be opened is ignored. Both return whether they succeeded.
    bool SaveFile(const char* path) const override;
    bool LoadFile(const char* path) override;
    const char* FileExtension() const override { return "grd"; }
    const char* FileCaption() const override { return kCaption; }

private:
    struct FileContent;
    // Inserts a key at position with that colour where the position spline
    // puts it and selects it; returns its index.
    int InsertKey(float at, const GlimraUtils::Color& c);
    // The position under canvas column x.
    float PositionAt(int x) const;
    void PaintKeyMarker(int i, uint32_t shadow);
    void EditSelected() override;
    void AddAtMenuPoint() override;

    bool ReadFile(FILE* file, FileContent& content) const;
    void RemoveKey(int i);
    float LimitedDelta(float delta) const;

    CSpline colour[3] = {CSpline(CSpline::kMonotone | CSpline::kClamp), CSpline(CSpline::kMonotone | CSpline::kClamp),
                         CSpline(CSpline::kMonotone | CSpline::kClamp)};
    CSpline position{CSpline::kMonotone | CSpline::kHoldEnds};
    float rangeStart = 0.0f;
    float rangeWidth = 1.0f;
    // The middle-button pan: where the mouse was, and whether the keys
    // follow the range (Ctrl held at the press).
    Point panAnchor{0, 0};
    bool ctrlPan = false;
};
