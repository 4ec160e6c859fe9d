#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "platform/maxsdk/sdk/ParamMap2.h"
#include "ui/curves/MultiPoint.h"

struct CIWndNotify;
class CDiagramControl;
class GradientControl;

// Ties the curve controls of a parameter-map dialog to table parameters of
// its block, so that the curves a user edits are stored with the scene, take
// part in undo under fixed names and follow changes made elsewhere. A
// diagram's points are a Point3 table of axis values (x, y, 0) in point
// order; a gradient's keys are a float table of positions with the colour
// table at the next parameter id. The owner says in SetupBindings which
// parameters belong to which control; it runs at the dialog's
// initialisation, before every notification and at every update, so it may
// choose them from the current values. User-interface thread only.
class DGManager : public ParamMap2UserDlgProc {
public:
    static constexpr int kUnbound = -1;
    static constexpr int kMaxLinks = 9;

    struct Binding {
        CIWnd* control = nullptr;
        int controlId = 0;
        HWND window = nullptr;
        // The table of points or key positions; kUnbound for none.
        int points = kUnbound;
        // Diagrams only: a float parameter mirroring the selected point's x,
        // the next id its y; kUnbound for none.
        int selected = kUnbound;
        // The controls whose x range follows this one, zero-terminated.
        int links[kMaxLinks + 1] = {};
    };

    enum Flag : uint8_t {
        kWriting = 1,      // the manager writes the selected-point parameters itself
        kFirstUpdate = 4,  // set at initialisation: the next update fits the controls
        kRedrawViews = 8,  // accepted changes redraw the viewports
    };

    intptr_t DlgProc(TimeValue t, IParamMap2* map, HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    void DeleteThis() override { delete this; }
    // Shows the tables' values at t in the controls; an unbound control is
    // disabled.
    void Update(TimeValue t, Interval& valid, IParamMap2* map) override;
    virtual void SetupBindings(IParamMap2* map) = 0;

    // Nothing when no binding has that control id.
    void SetBinding(int controlId, int points, int selected);
    // Every listed control's x range follows the others'. Ids without a
    // binding are passed over; each keeps at most kMaxLinks links.
    void LinkControls(std::initializer_list<int> ids);
    // The control's range labels of axis 0 or 1 become the two dialog items;
    // null when the id has no curve control.
    MultiPoint* SetValueLabels(int controlId, int axis, int minItem, int maxItem);
    MultiPoint* GetControl(int controlId);
    const Binding* FindBinding(int controlId) const;
    // A parameter of the block changed elsewhere: typed selected-point values
    // move the diagram's selected point; the manager's own writes and undo
    // move nothing.
    void OnParamChanged(ParamID id, IParamMap2* map, TimeValue t);

    void SetFlag(Flag f, bool on) { flags = on ? uint8_t(flags | f) : uint8_t(flags & ~f); }
    bool HasFlag(Flag f) const { return (flags & f) != 0; }

private:
    Binding* Find(int controlId);
    static BOOL Collect(HWND child, LPARAM self);
    void OnNotify(TimeValue t, IParamMap2* map, int controlId, CIWndNotify& note);
    void OnCommonCode(TimeValue t, IParamBlock2& pb, Binding& b, int code, int64_t value);
    void OnDiagramCode(TimeValue t, IParamBlock2& pb, Binding& b, CDiagramControl& d, int code, int index);
    void OnGradientCode(TimeValue t, IParamBlock2& pb, Binding& b, GradientControl& g, int code, CIWndNotify& note);
    void WriteAll(TimeValue t, IParamBlock2& pb, const Binding& b, bool resize);
    void WritePoints(TimeValue t, IParamBlock2& pb, const Binding& b, CDiagramControl& d, bool resize);
    void WriteKeys(TimeValue t, IParamBlock2& pb, const Binding& b, GradientControl& g, bool resize);
    void WriteTriple(TimeValue t, IParamBlock2& pb, const Binding& b, CDiagramControl& d, int index);
    void WriteKey(TimeValue t, IParamBlock2& pb, const Binding& b, GradientControl& g, int i);
    void WriteSelected(TimeValue t, IParamBlock2& pb, const Binding& b, float x, float y);
    void UpdateDiagram(TimeValue t, IParamBlock2& pb, const Binding& b, CDiagramControl& d);
    void UpdateGradient(TimeValue t, IParamBlock2& pb, const Binding& b, GradientControl& g);
    void Accept(TimeValue t, const char* name);
    void RedrawViews(TimeValue t);

    uint8_t flags = 0;
    std::vector<Binding> bindings;
};
