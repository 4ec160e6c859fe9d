#pragma once

#include "platform/maxsdk/sdk/ClassDesc.h"
#include "platform/maxsdk/sdk/ParamBlock2.h"
#include "platform/maxsdk/sdk/Texmap.h"
#include "platform/maxsdk/sdk/XYZGen.h"

// The common base of the plug-in's texture maps: a parameter block
// (reference 0) and an XYZ coordinate generator (reference 1), with the
// class identity of the map's descriptor. A map is valid for one tick, so
// the host updates it at every time it evaluates.
class BaseTexture : public Texmap {
public:
    // A new map makes the standard generator; a loaded one gets it from
    // the file.
    explicit BaseTexture(bool loading);
    ~BaseTexture() override;

    // The descriptor that makes the map and owns its block's table.
    virtual ClassDesc2* GetDescriptor() = 0;
    virtual const wchar_t* GetClassName() const { return L"Texture"; }

    SClass_ID SuperClassID() override { return GetDescriptor()->SuperClassID(); }
    Class_ID ClassID() override { return GetDescriptor()->ClassID(); }
    // The green component of the colour.
    float EvalMono(ShadeContext& context) override;
    int NumRefs() override { return 2; }
    ReferenceTarget* GetReference(int i) override;
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int) override { return pblock; }
    // A new map of the same class referencing copies of both references.
    ReferenceTarget* Clone(RemapDir& remap) override;

    XYZGen* GetTheXYZGen() const { return xyzGen; }

    // The material editor's dialog: the descriptor's automatic dialog of
    // the map's block, with the coordinate generator's own part when the
    // map has a generator.
    ParamDlg* MakeParamDialog(HWND owner, IMtlParams* params);
    // A dialog of the map's class shows this map; one of the generator's
    // class shows its generator.
    bool AttachDialog(ParamDlg* dialog);
    ParamDlg* CreateParamDlg(HWND owner, IMtlParams* params) override { return MakeParamDialog(owner, params); }
    BOOL SetDlgThing(ParamDlg* dialog) override { return AttachDialog(dialog) ? 1 : 0; }

protected:
    void SetReference(int i, ReferenceTarget* target) override;
    // The interval a map updated at t holds for: [t, t + 1].
    static Interval ValidityAt(TimeValue t) { return Interval(t, t + 1); }
    // The generator's point at the shade context, or the shading point
    // without one.
    Point3 ShadingCoordinates(ShadeContext& context) const;

    IParamBlock2* pblock = nullptr;
    XYZGen* xyzGen = nullptr;
};
