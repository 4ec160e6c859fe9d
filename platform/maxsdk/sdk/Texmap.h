#pragma once

#include <string>
#include <utility>

#include "foundation/AColor.h"
#include "platform/maxsdk/sdk/Animatable.h"
#include "platform/maxsdk/sdk/ParamDlg.h"
#include "platform/maxsdk/sdk/ShadeContext.h"

// The host's colour with alpha is the one the renderer's SDK uses.
using AColor = GlimraUtils::AColor;

// A texture map: a colour (and a grey value and a bump) at a shade context.
class Texmap : public ReferenceTarget {
public:
    SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
    virtual AColor EvalColor(ShadeContext& context) = 0;
    // The mean of the colour's three channels unless the map knows better.
    virtual float EvalMono(ShadeContext& context);
    virtual Point3 EvalNormalPerturb(ShadeContext&) { return {}; }
    // Prepares the map for time t and narrows valid to what holds.
    virtual void Update(TimeValue, Interval&) {}
    // The material editor's dialog for the map, owned by the caller; null
    // for a map without one.
    virtual ParamDlg* CreateParamDlg(HWND, IMtlParams*) { return nullptr; }
    // Has the dialog (made for a map of this class) show this map; false
    // when the dialog is not one of the map's.
    virtual BOOL SetDlgThing(ParamDlg*) { return 0; }
    // The name the material editor shows.
    const std::wstring& GetName() const { return name_; }
    void SetName(std::wstring name) { name_ = std::move(name); }

private:
    std::wstring name_;
};
