#pragma once

#include "max/framework/BaseComponent.h"
#include "max/framework/ClassDescriptors.h"
#include "platform/maxsdk/sdk/TimeChange.h"
#include "solver/FluidTurbulence.h"
#include "ui/curves/CIWnd.h"

class PixelCanvas;

// A helper that stirs a running simulation with the solver's turbulence
// operator, which it embeds and hands out as its operator. Prepare builds
// the operator's two noise fields from the block for each step.
class Turbulence : public CBaseComponent, public TimeChangeCallback, public FluidTurbulence {
public:
    class Descriptor;
    class Preview;
    class Proc;
    // The preview control's id in the rollout and its window class.
    static constexpr int kPreviewControl = 1067;
    static constexpr const wchar_t* kPreviewClass = L"TurbulencePreview";
    static constexpr Class_ID kClassID{0x5F693C2D, 0x6B4737FB};
    // The second field's seed lies this far from the first's.
    static constexpr int32_t kSeedStep = 123456;
    // Parameter ids of "turb desc"; scoped, since the operator has a size.
    struct Param {
        enum : ParamID {
            size = 0, depth = 1, lss = 2, lsa = 3, seed = 4, speed = 5, mult = 6, decay = 7, partpreview = 8,
            injmode = 9,
        };
    };

    Turbulence();
    ~Turbulence() override;

    // The component's rollout; while it is open the rollout, and with it
    // the preview, is redrawn whenever the scene time changes.
    void BeginEditParams(Interface* ip, ULONG flags, Animatable* previous) override;
    void EndEditParams(Interface* ip, ULONG flags, Animatable* next) override;
    void TimeChanged(TimeValue t) override;

    void* GetInterface(ULONG id) override;
    ClassDesc2* GetDescriptor() override;
    const wchar_t* GetObjectName() override { return L"KindralTurb"; }
    // The cube of side "size" about the origin.
    void GetLocalBoundBox(TimeValue t, INode* node, ViewExp* view, Box3& box) override;
    // A ribbon along a Lissajous curve of radius "size" / 2.
    void BuildMesh(TimeValue t) override;

    // FluidTurbulence: the set-up of a step, read from this block.
    void Prepare(double sceneTime) override;
    // The same set-up from another turbulence's block (or this one's).
    void SetupFrom(double sceneTime, Turbulence* other);
    // Draws the field of this object's settings at t: a slice through z = 0
    // in scene units about the canvas centre (blue up, red down, or the
    // scalar of the pressure mode), or with "partpreview" the traces of 30
    // particles carried across it.
    void DrawPreview(PixelCanvas& canvas, TimeValue t);
};

// The rollout's procedure: each update of the rollout redraws the preview.
class Turbulence::Proc : public ParamMap2UserDlgProc {
public:
    intptr_t DlgProc(TimeValue, IParamMap2*, HWND, UINT, WPARAM, LPARAM) override { return 0; }
    void Update(TimeValue t, Interval& valid, IParamMap2* map) override;
    // Draws the edited turbulence at t into the rollout's control 1067;
    // nothing when the rollout has no such control.
    static void UpdatePreview(TimeValue t, IParamMap2* map);
    static Proc instance;
};

// The preview control: a canvas that DrawPreview fills.
class Turbulence::Preview : public CIWnd {
};

class Turbulence::Descriptor : public ComponentDescriptor {
public:
    Descriptor();
    void* Create(int loading) override;
};
